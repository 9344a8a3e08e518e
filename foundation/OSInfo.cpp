/*
 * Turns kernel32's product version text into four numbers and maps platform, major and minor
 * numbers onto WindowsVersionCode, for the proxy in the header to call from its computation.
 * QueryWindowsVersion builds a fresh proxy over the real VerifyVersionInfoW on each call. It
 * passes the results through with two changes: the unknown flag 2 becomes 0, and WinOther becomes
 * a failure with code WinVersionUnknown. GetWindowsVersionCode is that query reduced to the code.
 */
#include "OSInfo.h"

#include <stdexcept>

#include "FileVersionInfo.h"

namespace Granite::internal {

namespace {

// The same blanks isspace accepts in ASCII: space, tab, LF, VT, FF and CR.
bool isBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// One part as the C runtime's unsigned conversion reads it: leading blanks, an optional
// sign, then the leading digits.
DWORD ParsePart(std::u16string_view part) {
  std::size_t i = 0;
  while (i < part.size() && isBlank(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) negative = part[i++] == u'-';
  const std::size_t firstDigit = i;
  std::uint64_t value = 0;
  for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(part[i] - u'0');
    // Overflow is checked after each digit, so the 64-bit value never wraps: "4294967296" throws.
    if (value > 0xFFFFFFFFull) throw std::out_of_range("stoul argument out of range");
  }
  if (i == firstDigit) throw std::invalid_argument("invalid stoul argument");
  const DWORD number = static_cast<DWORD>(value);
  // A negative part wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
  return negative ? static_cast<DWORD>(0u - number) : number;
}

}  // namespace

void ParseProductVersion(std::u16string_view text, DWORD (&numbers)[4]) {
  for (DWORD& n : numbers) n = 0;
  std::size_t start = 0;
  for (int index = 0; index < 4; ++index) {
    const std::size_t dot = text.find(u'.', start);
    // A length of npos takes the rest of the text. "10.0.19041" fills 10, 0 and 19041 and leaves
    // the fourth number 0. Parts after the fourth are never parsed. "6..1" throws on its empty
    // middle part.
    numbers[index] = ParsePart(text.substr(start, dot == std::u16string_view::npos ? dot : dot - start));
    if (dot == std::u16string_view::npos) break;
    start = dot + 1;
  }
}

bool ReadKernel32Version(DWORD (&numbers)[4]) {
  SystemFileVersionInfo info;
  if (!info.LoadVersionInfo(u"kernel32.dll")) return false;
  const std::u16string productVersion = info.QueryStringValue(u"ProductVersion");
  if (productVersion.empty()) return false;
  ParseProductVersion(productVersion, numbers);
  return true;
}

WindowsVersionCode ClassifyNT(DWORD major, DWORD minor) {
  if (major < 5) return WinNT4OrOlder;
  // 5.0 is Win2000 and every other 5.x is WinXP, so 5.2 maps to WinXP.
  if (major == 5) return minor == 0 ? Win2000 : WinXP;
  if (major == 6) {
    switch (minor) {
      case 0: return WinVista;
      case 1: return Win7;
      case 2: return Win8;
      // Any 6.x minor above 2, such as 6.3, maps to Win81.
      default: return Win81;
    }
  }
  if (major == 10) return Win10;
  return WinOther;
}

WindowsVersionCode Classify9x(DWORD minor) {
  if (minor == 0) return Win95;
  // Minor 10 maps to Win98 and 90 or more to WinMe.
  if (minor < 90) return Win98;
  return WinMe;
}

// Compute probes from this number down to 1 and keeps the first match; 0 skips probing.
WORD HighestServicePackToProbe(WindowsVersionCode code) {
  switch (code) {
    case Win2000: return 4;
    case WinXP: return 3;
    case WinVista: return 2;
    case Win7: return 1;
    default: return 0;
  }
}

}  // namespace Granite::internal

bool QueryWindowsVersion(Granite::WindowsVersionCode& code, DWORD& flag) {
  Granite::internal::OSInfoProxy<Granite::WinOSVersionAPI> proxy;
  DWORD c = 0, f = 0;
  if (!proxy.GetWindowsVersionAndFlag(c, f)) return false;
  // The flag is stored before the WinOther check, so it is set even when that case returns false.
  flag = f == Granite::internal::kLaterThan2000Unknown ? 0 : f;
  if (c == Granite::WinOther) {
    code = Granite::WinVersionUnknown;
    return false;
  }
  code = static_cast<Granite::WindowsVersionCode>(c);
  return true;
}

Granite::WindowsVersionCode GetWindowsVersionCode() {
  Granite::WindowsVersionCode code = Granite::WinVersionUnknown;
  DWORD flag = 0;
  if (!QueryWindowsVersion(code, flag)) return Granite::WinVersionUnknown;
  return code;
}
