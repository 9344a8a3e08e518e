// Reading a ConfigCheckEx request envelope (document/literal, wrapped).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nx::configsvc {

struct ConfigCheckRequest {
  int affId = 0;
  std::optional<std::string> version;  // null when absent or xsi:nil
};

// Why a request can't be answered, as the fault that tells the caller.
struct RequestFault {
  std::string faultCode;  // "soap:Client" or "soap:MustUnderstand"
  std::string message;
};

// Parses with libxml2 without network access; a document type declaration (and with it any
// entity) is refused outright.
std::variant<ConfigCheckRequest, RequestFault> parseConfigCheckRequest(std::string_view body,
                                                                       std::string_view namespaceUri);

}  // namespace nx::configsvc
