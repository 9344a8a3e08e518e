// The configuration service's deployment values, fixed at build time: where the service lives
// and the namespace URI of its messages. A machine may name another origin (scheme, host and
// port) for staging and tests; the path stays the service's own.
#pragma once

#include <string>

#include "nxwin/wininet.h"

namespace service_endpoint {

inline constexpr char16_t kScheme[] = u"https";
inline constexpr char16_t kHost[] = u"activation.norvex.com";
inline constexpr INTERNET_PORT kPort = INTERNET_DEFAULT_HTTPS_PORT;
inline constexpr char16_t kPath[] = u"/activationwizard/registration.asmx";
// The default namespace of the request's operation element, and the prefix of its SOAPAction.
inline constexpr char16_t kNamespaceUri[] = u"http://activation.norvex.com/registration/";

// The service URL without query: the machine's origin when it names one, else the built-in one.
// The port is written only when it is not the scheme's default.
inline std::u16string serviceUrl() {
  std::u16string scheme = kScheme;
  std::u16string host = kHost;
  INTERNET_PORT port = kPort;
  if (auto origin = nx::net::serviceOriginOverride()) {
    scheme = origin->scheme;
    host = origin->host;
    port = origin->port;
  }
  const INTERNET_PORT defaultPort =
      scheme == u"http" ? INTERNET_DEFAULT_HTTP_PORT : INTERNET_DEFAULT_HTTPS_PORT;
  std::u16string url = scheme + u"://" + host;
  if (port != defaultPort) {
    url += u':';
    for (char c : std::to_string(port)) url += static_cast<char16_t>(c);
  }
  return url + kPath;
}

}  // namespace service_endpoint
