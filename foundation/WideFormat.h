// printf-style formatting with the Windows wide-printf rules that the tool's format strings
// assume: in a wide format %s and %c take wide arguments, %hs/%hc narrow ones (bytes widened
// one by one), %ls/%lc wide ones; "l" integers are 32-bit as on Windows, "ll" and "I64" are
// 64-bit, "h" is 16-bit, "I" is pointer-sized. Flags - + 0 space #, width and precision
// (also "*"), %% and %p. A null string argument prints "(null)".
//
// The one formatter of the tool: every printf-style entry point uses it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace nx::format {

// Formats into `buffer` of `size` characters: at most size - 1 characters and always a
// terminator (when size > 0). Returns the length of the whole output, which is larger than
// size - 1 when the output was cut.
std::size_t formatTo(char16_t* buffer, std::size_t size, const char16_t* format, ...);
std::size_t vformatTo(char16_t* buffer, std::size_t size, const char16_t* format, va_list args);

// Formats into a string that grows as needed.
std::u16string format(const char16_t* format, ...);
std::u16string vformat(const char16_t* format, va_list args);
// Appends to `out`.
void vappend(std::u16string& out, const char16_t* format, va_list args);

}  // namespace nx::format
