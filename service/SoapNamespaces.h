// The namespace URIs of SOAP 1.1 messages.
#pragma once

#include <string_view>

#include "SoapMap.h"

namespace soap {

// The narrow forms are written into requests; the wide forms are for comparing against UTF-16
// text.
inline constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::u16string_view kEnvelopeNamespaceW = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kEncodingNamespace = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::u16string_view kSchemaInstanceNamespaceW = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

// The hash is computed at compile time, and the static_assert fixes its value, so any change to
// the URI text or to the hash function fails the build.
inline constexpr ULONG kEnvelopeNamespaceHash = AtlSoapHashStr(kEnvelopeNamespaceW);
static_assert(kEnvelopeNamespaceHash == 0x5D3574E2u);

}  // namespace soap
