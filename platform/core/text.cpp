/*
 * Converts between UTF-8 (or WTF-8) and UTF-16 and provides small UTF-16 helpers: widening raw
 * bytes, measuring null-terminated strings, ASCII lowering, a simple upper-case fold for
 * comparisons, and hex digits. Conversion never fails: malformed bytes and, outside WTF-8, lone
 * surrogates become U+FFFD. The strict and WTF-8 entry points share one decoder and one encoder
 * that differ only in how surrogate code points are treated.
 */
#include "nxwin/text.h"

namespace nx::text {

namespace {

// UTF-8 (or with `wtf8`, WTF-8: surrogate code points read and written as units of their
// own) to UTF-16 and back.
std::u16string decode(std::string_view in, bool wtf8) {
  std::u16string out;
  // Enough for any input: each consumed byte run yields at most one unit, except four bytes
  // yielding two.
  out.reserve(in.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    unsigned char c = byte(i);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      std::size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
      std::size_t k = 1;
      for (; k < need && i + k < in.size(); ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) break;
        // Example: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
        v = (v << 6) | (cc & 0x3F);
      }
      if (k == need) {
        const bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
        const bool surrogate = !wtf8 && v >= 0xD800 && v <= 0xDFFF;
        if (!overlong && !surrogate && v <= 0x10FFFF) cp = v;
        len = need;
      } else {
        // E2 82 41 yields one U+FFFD for E2 82 and then decodes 41 as A; a sequence cut off by the
        // end of input is treated the same way.
        len = k;  // consume the broken sequence's valid prefix as one replacement
      }
    }
    // Above 0xFFFF a surrogate pair is emitted: 0x1F600 minus 0x10000 is 0xF600, giving
    // 0xD800+0x3D and 0xDC00+0x200.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string encode(std::u16string_view in, bool wtf8) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // Only a high unit directly followed by a low unit combines: D83D DE00 gives
    // 0x10000+(0x3D<<10)+0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (!wtf8 && cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::u16string fromUtf8(std::string_view utf8) { return decode(utf8, false); }
std::string toUtf8(std::u16string_view utf16) { return encode(utf16, false); }
std::u16string fromWtf8(std::string_view wtf8) { return decode(wtf8, true); }
std::string toWtf8(std::u16string_view utf16) { return encode(utf16, true); }

// Each byte becomes the unit of the same value, 0x00 to 0xFF, with no code page involved.
std::u16string widenBytes(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

std::size_t length(const char16_t* s) {
  // A null pointer counts as the empty string.
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t toLowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

std::u16string toLowerAscii(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = toLowerAscii(c);
  return out;
}

// Folds only A to Z; other units must match exactly.
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
  return true;
}

char16_t toUpperForCompare(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? c - 32 : c;
  // Latin-1 supplement and Latin Extended-A, Greek and Cyrillic: the simple mappings.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // In most of Latin Extended-A the upper case is the even unit (0x101 gives 0x100), but in
    // these two runs it is the odd one (0x13A gives 0x139); the four listed exceptions stay
    // unchanged.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) return (c & 1) ? c - 1 : c;
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // This block maps down 0x50 onto its upper-case block, so 0x451 gives 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toUpperForCompare(a[i]) != toUpperForCompare(b[i])) return false;
  return true;
}

int hexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

char16_t hexDigit(unsigned value, HexCase letters) {
  // Only the low four bits count: 0x2B gives B or b.
  const unsigned v = value & 0xF;
  if (v < 10) return static_cast<char16_t>(u'0' + v);
  return static_cast<char16_t>((letters == HexCase::Upper ? u'A' : u'a') + v - 10);
}

std::u16string upperForCompare(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = toUpperForCompare(c);
  return out;
}

}  // namespace nx::text
