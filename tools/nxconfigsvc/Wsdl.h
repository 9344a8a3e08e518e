// The service description a SOAP client reads to call ConfigCheckEx.
#pragma once

#include <string>
#include <string_view>

namespace nx::configsvc {

// WSDL 1.1 of the `registration` service: document/literal over SOAP 1.1, with the
// service's address at `location`.
std::string registrationWsdl(std::string_view namespaceUri, std::string_view location);

}  // namespace nx::configsvc
