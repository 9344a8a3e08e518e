// WinInet on libcurl against bare libcurl: one HTTPS POST over loopback whose answer carries a
// body of 10 kB, 1 MB or 10 MB, read whole. WinInet adds the multi-handle stepping, the 64 KiB
// body window and the copies through InternetReadFile; the baseline is libcurl's easy
// interface with a plain write callback, the same roots (system bundle plus the test CA, read
// for every connection) and the same server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>

#include "NetTestSupport.h"
#include "TempMachine.h"
#include "nxwin/net_machine.h"

namespace {

struct Setup {
  nx::test::TempMachine machine;
  nx::configsvc::ServerCredentials credentials;
  std::unique_ptr<nx::test::TlsServer> server;
  std::string body;
  std::filesystem::path systemAndTestRoots;  // the bundle the baseline trusts

  explicit Setup(std::size_t size) : body(size, 'x') {
    credentials = nx::test::testCredentials(machine.root().parent_path() / "ca", "127.0.0.1");
    std::string error;
    if (!nx::net::addTrustedRoots(machine.root(), credentials.caCertificate, &error)) throw std::runtime_error(error);
    // The baseline trusts the same roots WinInet does: the system's bundle plus the test CA.
    systemAndTestRoots = machine.root().parent_path() / "roots.pem";
    char* systemBundle = nullptr;
    CURL* probe = curl_easy_init();
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &systemBundle);
    std::ofstream roots(systemAndTestRoots, std::ios::binary);
    if (systemBundle) roots << std::ifstream(systemBundle, std::ios::binary).rdbuf();
    curl_easy_cleanup(probe);
    roots << std::ifstream(credentials.caCertificate, std::ios::binary).rdbuf();
    roots.close();
    server = std::make_unique<nx::test::TlsServer>(credentials);
    server->http().Post("/activationwizard/registration.asmx",
                        [this](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/xml"); });
    server->start();
  }
};

void BM_WinInet(benchmark::State& state) {
  Setup setup(static_cast<std::size_t>(state.range(0)));
  nx::test::Call call;
  call.port = static_cast<INTERNET_PORT>(setup.server->port());
  for (auto _ : state) {
    const auto result = nx::test::perform(call);
    if (!result.sent || result.body.size() != setup.body.size()) {
      state.SkipWithError("the body did not arrive whole");
      return;
    }
    benchmark::DoNotOptimize(result.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

void BM_Libcurl(benchmark::State& state) {
  Setup setup(static_cast<std::size_t>(state.range(0)));
  const std::string url = "https://127.0.0.1:" + std::to_string(setup.server->port()) +
                          "/activationwizard/registration.asmx?WSDL";
  const std::string request = "<request/>";
  for (auto _ : state) {
    std::string received;
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_CAINFO, setup.systemAndTestRoots.c_str());
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    const CURLcode code = curl_easy_perform(easy);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK || received.size() != setup.body.size()) {
      state.SkipWithError("the body did not arrive whole");
      return;
    }
    benchmark::DoNotOptimize(received.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_WinInet)->Arg(10'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libcurl)->Arg(10'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
