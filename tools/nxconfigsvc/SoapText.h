// Text for the service's SOAP messages: escaping and the envelopes it answers with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nx::configsvc {

inline constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

// XML character data: & < > escaped, and CR as a character reference so that it survives
// the reader's line-end normalisation. Nothing when `text` isn't UTF-8 or holds a character
// XML 1.0 can't carry.
std::optional<std::string> escapeXmlText(std::string_view text);

// The ConfigCheckEx answer; without a document the response element is empty (the result
// is null for the caller), as ASMX writes a null string.
std::string configCheckExResponse(std::string_view namespaceUri,
                                  const std::optional<std::string>& escapedDocument);

// A SOAP 1.1 fault; `faultCode` is "soap:Client", "soap:Server" or "soap:MustUnderstand".
std::string soapFault(std::string_view faultCode, std::string_view faultString);

}  // namespace nx::configsvc
