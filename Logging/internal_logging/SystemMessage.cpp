/*
 * Looks up a Win32 error code in a small fixed table and copies its message text, cut to fit, into
 * the caller's buffer.
 */
#include "SystemMessage.h"

#include <algorithm>
#include <string_view>

namespace Granite::internal {

namespace {

struct MessageEntry {
  DWORD code;
  std::u16string_view text;
};

// The codes whose texts the foundation logger reports.
constexpr MessageEntry kMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {5, u"Access is denied.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {5023,
     u"The group or resource is not in the correct state to perform the requested "
     u"operation.\r\n"},
};

}  // namespace

DWORD SystemMessageText(DWORD code, LPWSTR buffer, DWORD size) {
  // A null buffer or zero size leaves the buffer untouched and returns 0.
  if (!buffer || size == 0) return 0;
  // Terminating first means a code that is not found leaves an empty text.
  buffer[0] = u'\0';
  for (const auto& entry : kMessages) {
    if (entry.code != code) continue;
    // Example: code 5 with size 10 copies the first 9 units, "Access is", writes the terminator at
    // index 9, and returns 9.
    const std::size_t n = std::min<std::size_t>(entry.text.size(), size - 1);
    entry.text.copy(buffer, n);
    buffer[n] = u'\0';
    return DWORD(n);
  }
  return 0;
}

}  // namespace Granite::internal
