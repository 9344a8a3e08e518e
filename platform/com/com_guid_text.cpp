// GUIDs as text: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#include <cstring>

#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/text.h"

namespace {

constexpr int kGuidChars = 38;  // without the terminator
// Where the hex digits of each byte of the GUID's fields sit in the text, in the order
// Data1 (4 bytes, most significant first), Data2 (2), Data3 (2), Data4[0..7].
constexpr int kBytePositions[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};

void toBytes(const GUID& g, std::uint8_t (&bytes)[16]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(g.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<std::uint8_t>(g.Data2 >> 8);
  bytes[5] = static_cast<std::uint8_t>(g.Data2);
  bytes[6] = static_cast<std::uint8_t>(g.Data3 >> 8);
  bytes[7] = static_cast<std::uint8_t>(g.Data3);
  std::memcpy(bytes + 8, g.Data4, 8);
}

GUID fromBytes(const std::uint8_t (&b)[16]) {
  GUID g{};
  g.Data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  g.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  g.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

bool isDashPosition(int i) { return i == 9 || i == 14 || i == 19 || i == 24; }

}  // namespace

int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size) {
  if (buffer == nullptr || size < kGuidChars + 1) return 0;
  std::uint8_t bytes[16];
  toBytes(guid, bytes);
  buffer[0] = u'{';
  for (int i = 1; i < kGuidChars - 1; ++i)
    if (isDashPosition(i)) buffer[i] = u'-';
  for (int i = 0; i < 16; ++i) {
    buffer[kBytePositions[i]] = nx::text::hexDigit(bytes[i] >> 4);
    buffer[kBytePositions[i] + 1] = nx::text::hexDigit(bytes[i] & 0xF);
  }
  buffer[kGuidChars - 1] = u'}';
  buffer[kGuidChars] = u'\0';
  return kGuidChars + 1;
}

HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid) {
  if (clsid == nullptr) return E_INVALIDARG;
  *clsid = CLSID{};
  if (text == nullptr) return S_OK;  // no text stands for the null CLSID
  // Exactly the braced form: every position is checked before the one after it is read,
  // so a short text ends at its terminator.
  std::uint8_t bytes[16] = {};
  for (int i = 0; i < kGuidChars; ++i) {
    const char16_t c = text[i];
    const bool ok = i == 0                   ? c == u'{'
                    : i == kGuidChars - 1    ? c == u'}'
                    : isDashPosition(i)      ? c == u'-'
                                             : nx::text::hexDigitValue(c) >= 0;
    if (!ok) return CO_E_CLASSSTRING;
  }
  if (text[kGuidChars] != u'\0') return CO_E_CLASSSTRING;
  for (int i = 0; i < 16; ++i) {
    const int high = nx::text::hexDigitValue(text[kBytePositions[i]]);
    const int low = nx::text::hexDigitValue(text[kBytePositions[i] + 1]);
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  *clsid = fromBytes(bytes);
  return S_OK;
}
