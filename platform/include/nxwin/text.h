// UTF-16 text helpers shared by the platform layer and the product code.
#pragma once

#include <string>
#include <string_view>

#include "nxwin/types.h"

namespace nx::text {

// Lossless conversions between UTF-8 and UTF-16 (invalid input becomes U+FFFD).
std::u16string fromUtf8(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// WTF-8: as UTF-8, but an unpaired surrogate is written as (and read back from) the three
// bytes of its code point instead of becoming U+FFFD. For text that must keep every UTF-16
// unit, such as registry names on a command line or a console.
std::u16string fromWtf8(std::string_view wtf8);
std::string toWtf8(std::u16string_view utf16);

// Narrow text widened byte for byte (0xE9 becomes U+00E9), as the C locale does.
std::u16string widenBytes(std::string_view bytes);

// Length of a NUL-terminated UTF-16 string; 0 for null.
std::size_t length(const char16_t* s);

// ASCII-only case folding, as the registry and path comparisons use it.
char16_t toLowerAscii(char16_t c);
std::u16string toLowerAscii(std::u16string_view s);
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b);

// Windows-style upper-casing for comparisons of names (registry keys and values, paths):
// covers Latin-1 and the common BMP letters through towupper-like simple case mapping.
char16_t toUpperForCompare(char16_t c);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string upperForCompare(std::u16string_view s);

// Hexadecimal digits: the value of one digit (either case), -1 for any other character;
// and the digit for the low four bits of `value`.
int hexDigitValue(char16_t c);
enum class HexCase { Upper, Lower };
char16_t hexDigit(unsigned value, HexCase letters = HexCase::Upper);

}  // namespace nx::text
