// nxconfigsvc: the reference configuration service, for tests, demonstrations and trying a
// configuration document on a machine.
#include <iostream>

#include "ConfigService.h"
#include "ServiceEndpoint.h"
#include "ServiceOptions.h"
#include "TestAuthority.h"
#include "nxwin/text.h"

int main(int argc, char** argv) {
  using namespace nx::configsvc;
  bool help = false;
  std::string error;
  const auto options = parseServiceOptions({argv + 1, argv + argc}, &help, &error);
  // Help is answered before the options are checked, so --help prints usage and exits 0 even when
  // other arguments fail to parse. Exit code 2 means bad arguments and 1 a failure at run time.
  if (help) {
    std::cout << serviceUsage();
    return 0;
  }
  if (!options) {
    std::cerr << "nxconfigsvc: " << error << "\n" << serviceUsage();
    return 2;
  }
  std::filesystem::path certificate = options->certificate;
  std::filesystem::path privateKey = options->privateKey;
  // Without a certificate the test authority issues one, and its private key replaces whatever key
  // the options gave.
  if (certificate.empty()) {
    const auto credentials = issueTestCredentials(options->stateFolder, options->host, &error);
    if (!credentials) {
      std::cerr << "nxconfigsvc: " << error << "\n";
      return 1;
    }
    certificate = credentials->certificate;
    privateKey = credentials->privateKey;
    std::cout << "nxconfigsvc: CA certificate: " << credentials->caCertificate.string() << std::endl;
  }
  ConfigService service(*options, std::cout);
  if (!service.bind(certificate, privateKey, &error)) {
    std::cerr << "nxconfigsvc: " << error << "\n";
    return 1;
  }
  const bool ipv6 = options->host.find(':') != std::string::npos;
  std::cout << "nxconfigsvc: listening on https://"
            << (ipv6 ? "[" + options->host + "]" : options->host) << ":" << service.port()
            << nx::text::toUtf8(service_endpoint::kPath) << std::endl;
  service.run();
  return 0;
}
