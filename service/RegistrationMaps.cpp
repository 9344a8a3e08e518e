/*
 * Builds the constant tables the message layer reads for the one ConfigCheckEx operation. The
 * entry list ties each field of ConfigCheckExParams to its hash, name, type, direction and byte
 * offset. A function map and an empty header map sit on top of it, and null-ended arrays index
 * both at kConfigCheckExIndex. The narrow copy of the namespace URI is made at compile time, so
 * none of the tables need start-up code.
 */
#include "RegistrationMaps.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "ServiceEndpoint.h"

namespace registration {
namespace {

// The namespace URI is kept once, wide, with the other deployment values; the writer needs
// it narrow as well.
constexpr std::u16string_view kNamespaceW = service_endpoint::kNamespaceUri;
constexpr auto kNamespaceNarrow = [] {
  // std::size counts the terminating NUL of the char16_t array, so the copy ends in NUL and data()
  // works as a C string.
  std::array<char, std::size(service_endpoint::kNamespaceUri)> narrow{};
  // Truncating each code unit to char loses nothing, because isAscii below rejects any unit above
  // 0x7E at compile time.
  for (std::size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<char>(service_endpoint::kNamespaceUri[i]);
  return narrow;
}();
constexpr bool isAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c > 0x7E) return false;
  }
  return true;
}
static_assert(isAscii(kNamespaceW), "the namespace URI is written as narrow text");

// The cch fields of the tables are int, while string_view sizes are size_t.
constexpr int len(std::u16string_view s) { return static_cast<int>(s.size()); }

using Record = ConfigCheckExParams;
// 0x800 | 0x2000 | 0x8000 = 0xA800: document/literal with the parameters wrapped in an operation
// element, which is what makes generatorFor pick CPIDGenerator.
constexpr DWORD kStyle = SOAPFLAG_DOCUMENT | SOAPFLAG_LITERAL | SOAPFLAG_PID;  // 0xA800

// Each length equals its name: 6, 13 and 19. The two in-values are written into the request, and
// the result is read back from the response. The string entries are nullable, so a nil value is
// allowed. The zero-hash entry ends the list.
const SoapMapEntry kConfigCheckExEntries[] = {
    {AtlSoapHashStr(std::u16string_view(u"iAffID")), "iAffID", u"iAffID", 6, SOAPTYPE_INT, kStyle | SOAPFLAG_IN,
     offsetof(Record, iAffID), nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
    {AtlSoapHashStr(std::u16string_view(u"strZHQVersion")), "strZHQVersion", u"strZHQVersion", 13, SOAPTYPE_STRING,
     kStyle | SOAPFLAG_IN | SOAPFLAG_NULLABLE, offsetof(Record, strZHQVersion), nullptr, nullptr, -1, 0, nullptr,
     nullptr, 0},
    {AtlSoapHashStr(std::u16string_view(u"ConfigCheckExResult")), "ConfigCheckExResult", u"ConfigCheckExResult", 19,
     SOAPTYPE_STRING, kStyle | SOAPFLAG_OUT | SOAPFLAG_NULLABLE, offsetof(Record, ConfigCheckExResult), nullptr,
     nullptr, -1, 0, nullptr, nullptr, 0},
    {0x00000000, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
};

// Holds only the terminator: the operation has no headers.
const SoapMapEntry kNoHeaderEntries[] = {
    {0x00000000, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
};

static_assert(kStyle == 0xA800);

}  // namespace

// Points into a static array, so it stays valid for the whole program.
const char* const kNamespaceUriA = kNamespaceNarrow.data();

// The request element is the 13-character "ConfigCheckEx", and the response element is the
// 21-character "ConfigCheckExResponse". One element is expected back, and -1 asks for natural
// alignment.
const SoapMap kConfigCheckExMap = {
    AtlSoapHashStr(std::u16string_view(u"ConfigCheckEx")),
    "ConfigCheckEx",
    13,
    u"ConfigCheckExResponse",
    21,
    SOAPMAP_FUNC,
    kConfigCheckExEntries,
    sizeof(Record),
    1,
    -1,
    kStyle,
    AtlSoapHashStr(kNamespaceW),
    kNamespaceNarrow.data(),
    service_endpoint::kNamespaceUri,
    len(kNamespaceW),
};

// Shares the operation's names and style, but with an empty entry list, a record size of 0 and no
// elements expected.
const SoapMap kConfigCheckExHeaderMap = {
    AtlSoapHashStr(std::u16string_view(u"ConfigCheckEx")),
    "ConfigCheckEx",
    13,
    u"ConfigCheckExResponse",
    21,
    SOAPMAP_HEADER,
    kNoHeaderEntries,
    0,
    0,
    -1,
    kStyle,
    AtlSoapHashStr(kNamespaceW),
    kNamespaceNarrow.data(),
    service_endpoint::kNamespaceUri,
    len(kNamespaceW),
};

// Both arrays must keep the same order, since one index (kConfigCheckExIndex, 0) selects an
// operation and its header set. The trailing null marks the end.
const SoapMap* const kFunctionMaps[] = {&kConfigCheckExMap, nullptr};
const SoapMap* const kHeaderMaps[] = {&kConfigCheckExHeaderMap, nullptr};

}  // namespace registration
