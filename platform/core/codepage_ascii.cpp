// Whether a code page leaves ASCII alone. Answered from a conversion of the 127 ASCII
// characters the first time a page is asked about, then remembered for the last page
// asked (a process works with one ANSI page at a time).
#include <atomic>
#include <cstdint>
#include <string>

#include "nxwin/codepage.h"

namespace nx::codepage {

namespace {

bool convertsAsciiToItself(UINT codePage) {
  std::string ascii;
  std::u16string wide;
  for (char c = 1; c < 0x7F; ++c) {
    ascii.push_back(c);
    wide.push_back(static_cast<char16_t>(c));
  }
  ascii.push_back('\x7F');
  wide.push_back(u'\x7F');
  std::u16string widened;
  std::string narrowed;
  return appendWide(codePage, ascii, widened) == 0 && widened == wide &&
         appendNarrow(codePage, wide, narrowed) == 0 && narrowed == ascii;
}

}  // namespace

bool keepsAscii(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) codePage = GetACP();
  if (codePage == 1252 || codePage == CP_UTF8) return true;
  // The last answer, packed as (page << 1) | answer, plus one so that 0 means none yet.
  static std::atomic<std::uint64_t> last{0};
  const std::uint64_t seen = last.load(std::memory_order_relaxed);
  if (seen != 0 && ((seen - 1) >> 1) == codePage) return ((seen - 1) & 1) != 0;
  const bool keeps = convertsAsciiToItself(codePage);
  last.store(((std::uint64_t{codePage} << 1) | (keeps ? 1 : 0)) + 1, std::memory_order_relaxed);
  return keeps;
}

}  // namespace nx::codepage
