// A throw-away certificate authority for trying the service locally: a CA kept in a state
// folder (made on first use, then reused so that machines that trust it keep doing so) and
// a server certificate for the listen host, issued at every start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nx::configsvc {

struct ServerCredentials {
  std::filesystem::path caCertificate;  // what `nxmachine trust add` takes
  std::filesystem::path certificate;    // the server's chain: its certificate
  std::filesystem::path privateKey;
};

// `host` is a DNS name or an IPv4/IPv6 address (the certificate names it as an IP address
// then). Nothing when the folder can't be written or the host isn't a plain name; `error`
// says why.
std::optional<ServerCredentials> issueTestCredentials(const std::filesystem::path& stateFolder,
                                                      const std::string& host, std::string* error);

}  // namespace nx::configsvc
