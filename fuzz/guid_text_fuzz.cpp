// libFuzzer target for GUID text: any bytes as UTF-16LE text for CLSIDFromString. Text it
// accepts must be exactly what StringFromGUID2 writes for that GUID (but for the case of
// the digits), and any 16 bytes as a GUID must survive being written and read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nxwin/com.h"
#include "nxwin/errors.h"

namespace {

char16_t upper(char16_t c) { return c >= u'a' && c <= u'f' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  CLSID parsed;
  char16_t written[39];
  if (SUCCEEDED(CLSIDFromString(text.c_str(), &parsed))) {
    if (StringFromGUID2(parsed, written, 39) != 39) std::abort();
    const std::u16string cut(text.c_str());  // up to the first NUL, as the call reads it
    if (cut.size() != 38) std::abort();
    for (std::size_t i = 0; i < 38; ++i)
      if (upper(cut[i]) != written[i]) std::abort();
  }
  if (size >= sizeof(GUID)) {
    GUID g;
    std::memcpy(&g, data, sizeof g);
    CLSID back;
    if (StringFromGUID2(g, written, 39) != 39 || FAILED(CLSIDFromString(written, &back)) ||
        std::memcmp(&back, &g, sizeof g) != 0)
      std::abort();
  }
  return 0;
}
