// Code-page conversions with Windows' results. Code page 1252 (the default ANSI page)
// is converted from its own table, so that the five bytes it leaves undefined map to
// U+0081, U+008D, U+008F, U+0090 and U+009D as Windows does; other single- and double-
// byte pages go through iconv.
#include "nxwin/codepage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"

namespace {

// These are the Unicode values of bytes 0x80 to 0x9F, indexed by the byte minus 0x80. Every other
// byte in the page equals its code point, so 0xE9 is U+00E9.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The ANSI, thread ANSI and OEM aliases all resolve to the machine profile's ANSI page.
UINT resolve(UINT cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP || cp == CP_OEMCP) return GetACP();
  return cp;
}

// Produces one UTF-16 unit per byte and never fails; byte 0x80 reads index 0 of the table.
std::u16string cp1252ToWide(std::string_view in) {
  std::u16string out(in.size(), u'\0');
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto b = static_cast<unsigned char>(in[i]);
    out[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b;
  }
  return out;
}

// Returns false when a character has no byte in the page; it then becomes `def`.
bool wideToCp1252(std::u16string_view in, std::string& out, char def) {
  bool usedDefault = false;
  out.clear();
  out.reserve(in.size());
  for (char16_t c : in) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char mapped = 0;
    // Searches all 32 entries. A hit always gives a nonzero byte 0x80 + k, so mapped stays 0 only
    // when nothing matches, as for U+0080.
    for (std::size_t k = 0; k < kCp1252High.size(); ++k)
      if (kCp1252High[k] == c) mapped = static_cast<char>(0x80 + k);
    if (mapped) {
      out.push_back(mapped);
    } else {
      out.push_back(def);
      usedDefault = true;
    }
  }
  return !usedDefault;
}

// iconv spells the pages below 100 with three digits ("CP037").
std::string iconvName(UINT cp) {
  // 37 becomes "CP037" and 1251 stays "CP1251".
  std::string digits = std::to_string(cp);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "CP" + digits;
}

bool iconvConvert(const char* to, const char* from, const char* src, std::size_t srcLen,
                  std::string& out) {
  // Opens a fresh descriptor on each call and converts in one pass into a buffer of four bytes per
  // input byte plus 16. Any error, including undecodable input or a full buffer, returns false.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(srcLen * 4 + 16, '\0');
  char* inPtr = const_cast<char*>(src);
  std::size_t inLeft = srcLen;
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return false;
  out.resize(out.size() - outLeft);
  return true;
}

bool multiToWide(UINT cp, DWORD flags, std::string_view in, std::u16string& out) {
  // With MB_ERR_INVALID_CHARS, a decoded U+FFFD rejects the input only when encoding the result
  // back fails to reproduce the bytes, so a U+FFFD spelled out in the input passes.
  if (cp == CP_UTF8) {
    out = nx::text::fromUtf8(in);
    if ((flags & MB_ERR_INVALID_CHARS) && out.find(u'\uFFFD') != std::u16string::npos &&
        nx::text::toUtf8(out) != in)
      return false;
    return true;
  }
  if (cp == 1252) {
    out = cp1252ToWide(in);
    return true;
  }
  std::string bytes;
  if (!iconvConvert("UTF-16LE", iconvName(cp).c_str(), in.data(), in.size(), bytes)) {
    // Undecodable input: replace byte by byte unless the caller asked for an error.
    if (flags & MB_ERR_INVALID_CHARS) return false;
    out.clear();
    // Each byte is decoded alone, and only a result of exactly one UTF-16 unit is kept. Each byte
    // of a double-byte character that cannot decode by itself becomes '?'.
    for (char b : in) {
      std::string one;
      if (iconvConvert("UTF-16LE", iconvName(cp).c_str(), &b, 1, one) && one.size() == 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(one[0]) |
                                            (static_cast<unsigned char>(one[1]) << 8)));
      else
        out.push_back(u'?');
    }
    return true;
  }
  out.resize(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return true;
}

// Never fails: a unit with no bytes in the page becomes def and sets usedDefault. A high surrogate
// with any unit after it is converted together with that unit, and the loop then steps past the
// second one.
bool wideToMulti(UINT cp, std::u16string_view in, std::string& out, char def, bool& usedDefault) {
  usedDefault = false;
  if (cp == CP_UTF8) {
    out = nx::text::toUtf8(in);
    return true;
  }
  if (cp == 1252) {
    usedDefault = !wideToCp1252(in, out, def);
    return true;
  }
  out.clear();
  const std::string to = iconvName(cp);
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::size_t n = 1;
    if (in[i] >= 0xD800 && in[i] <= 0xDBFF && i + 1 < in.size()) n = 2;
    std::string piece;
    if (iconvConvert(to.c_str(), "UTF-16LE", reinterpret_cast<const char*>(in.data() + i), n * 2,
                     piece)) {
      out += piece;
    } else {
      out.push_back(def);
      usedDefault = true;
    }
    i += n - 1;
  }
  return true;
}

}  // namespace

UINT GetACP() { return nx::machine::profile().ansiCodePage; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst,
                        int cchWideChar) {
  // Also refused are a negative output size, an output size without a buffer, and an output buffer
  // at the input's address. A byte count of -1 measures through the terminator, so "abc" gives 4
  // units.
  if (!src || cbMultiByte == 0 || cchWideChar < 0 || (dst == nullptr && cchWideChar != 0) ||
      (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t len = cbMultiByte < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(cbMultiByte);
  std::u16string wide;
  if (!multiToWide(resolve(codePage), flags, std::string_view(src, len), wide)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // An output size of 0 only measures. A buffer that is too small is filled as far as it goes,
  // then the call returns 0 with ERROR_INSUFFICIENT_BUFFER.
  if (cchWideChar == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<std::size_t>(cchWideChar)) {
    std::memcpy(dst, wide.data(), static_cast<std::size_t>(cchWideChar) * 2);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, wide.data(), wide.size() * 2);
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  const UINT cp = resolve(codePage);
  // UTF-8 takes no default character, so passing defaultChar or usedDefaultChar fails with
  // ERROR_INVALID_PARAMETER.
  if (!src || cchWideChar == 0 || cbMultiByte < 0 || (dst == nullptr && cbMultiByte != 0) ||
      (cp == CP_UTF8 && (defaultChar || usedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t len =
      cchWideChar < 0 ? nx::text::length(src) + 1 : static_cast<std::size_t>(cchWideChar);
  std::u16string_view in(src, len);
  // Strict checking applies only to UTF-8. D83D DE00 passes as a pair, while a lone DE00, or D83D
  // followed by 0041, fails. Other pages ignore the flag and substitute.
  if (cp == CP_UTF8 && (flags & WC_ERR_INVALID_CHARS)) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      const char16_t c = in[i];
      const bool high = c >= 0xD800 && c <= 0xDBFF;
      const bool low = c >= 0xDC00 && c <= 0xDFFF;
      if (low || (high && (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF))) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      if (high) ++i;
    }
  }
  std::string bytes;
  bool usedDefault = false;
  // The default character is '?' unless one is given, and usedDefaultChar is written even when the
  // call only measures.
  wideToMulti(cp, in, bytes, defaultChar ? *defaultChar : '?', usedDefault);
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  if (cbMultiByte == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<std::size_t>(cbMultiByte)) {
    std::memcpy(dst, bytes.data(), static_cast<std::size_t>(cbMultiByte));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
