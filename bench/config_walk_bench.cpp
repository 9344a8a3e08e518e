// The configuration document walk against the registry writes it makes: a document of the
// 33 sites of the site table with 10, 1,000 or 10,000 builds each, walked by parseXML
// (loading, selection, attribute reads, records, and one WriteRegistryDword per number), side
// by side with the same WriteRegistryDword calls made bare from a prepared list. Goal: the
// walk adds at most 30% to the writes, and both grow linearly with the number of builds.
// Each benchmark runs on a fresh temporary machine; every iteration overwrites the values
// of the previous one, so both sides do the same registry work.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ConfigXml.h"
#include "RegistryHelpers.h"
#include "SiteLangTable.h"
#include "TempMachine.h"
#include "nxwin/com.h"
#include "nxwin/registry.h"

namespace {

constexpr const char16_t* kConfigCheck = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\";

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Write {
  std::u16string key;
  std::u16string name;
  DWORD value;
};

// The document and the writes it stands for, in the walk's order.
struct Workload {
  std::u16string document;
  std::vector<Write> writes;
};

Workload workload(const SiteLangMap& sites, int builds) {
  Workload w;
  w.document = u"<ConfigurationSettings>";
  DWORD value = 0;
  for (const auto& [id, row] : sites) {
    w.document += u"<Site id=\"" + id + u"\" value=\"32\">";
    w.writes.push_back({kConfigCheck + row.langCode, u"default", 32});
    for (int b = 0; b < builds; ++b) {
      const std::u16string build = u16(std::to_string(100000 + b));
      const std::u16string number = u16(std::to_string(++value));
      w.document += u"<Build id=\"" + build + u"\" value=\"" + number + u"\"/>";
      w.writes.push_back({kConfigCheck + row.langCode, build, value});
    }
    w.document += u"</Site>";
  }
  w.document += u"</ConfigurationSettings>";
  return w;
}

// The last write of the workload landed: the walk did what it claims.
bool lastWriteStored(const Workload& w) {
  const Write& last = w.writes.back();
  DWORD type = 0, data = 0, size = sizeof data;
  return ReadRegistryValue(HKEY_LOCAL_MACHINE, last.key.c_str(), last.name.c_str(), &type,
                           reinterpret_cast<BYTE*>(&data), &size, 0) == 0 &&
         data == last.value;
}

void report(benchmark::State& state, const Workload& w) {
  state.counters["writes"] = static_cast<double>(w.writes.size());
  state.counters["per_write_us"] = benchmark::Counter(
      static_cast<double>(w.writes.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_ConfigWalk(benchmark::State& state) {
  nx::test::TempMachine machine;
  CoInitialize(nullptr);
  SiteLangMap sites;
  initSiteLangMap(sites);
  const Workload w = workload(sites, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    OpResult result;
    parseXML(w.document, sites, result);
    if (!result.succeeded) state.SkipWithError("the walk failed");
  }
  if (!lastWriteStored(w)) state.SkipWithError("the walk did not store the document's numbers");
  report(state, w);
  CoUninitialize();
  nx::registry::resetConnection();
}

void BM_BareWrites(benchmark::State& state) {
  nx::test::TempMachine machine;
  SiteLangMap sites;
  initSiteLangMap(sites);
  const Workload w = workload(sites, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const Write& write : w.writes)
      if (WriteRegistryDword(write.key.c_str(), write.name.c_str(), &write.value, 0) != 0)
        state.SkipWithError("a bare write failed");
  }
  if (!lastWriteStored(w)) state.SkipWithError("the bare writes did not land");
  report(state, w);
  nx::registry::resetConnection();
}

// One iteration of the largest size is 330,033 writes: a single pass is enough to measure.
BENCHMARK(BM_ConfigWalk)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWrites)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigWalk)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWrites)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
