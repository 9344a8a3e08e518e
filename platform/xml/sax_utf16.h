// UTF-8 (as libxml2 hands it out, always well-formed) appended to UTF-16 text.
#pragma once

#include <cstddef>
#include <string>

namespace nx::xml {

inline void appendUtf8AsUtf16(std::u16string& out, const unsigned char* s, std::size_t n) {
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      // ASCII runs are the common case: copy them without decoding.
      std::size_t j = i;
      while (j < n && s[j] < 0x80) ++j;
      const std::size_t at = out.size();
      out.resize(at + (j - i));
      for (std::size_t k = i; k < j; ++k) out[at + (k - i)] = static_cast<char16_t>(s[k]);
      i = j;
      continue;
    }
    char32_t cp;
    std::size_t extra;
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      cp = c & 0x1F;
      extra = 1;
    }
    if (i + extra >= n) {  // a truncated sequence: never from libxml2
      out.push_back(u'\uFFFD');
      break;
    }
    for (std::size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

inline void assignUtf8AsUtf16(std::u16string& out, const unsigned char* s) {
  out.clear();
  if (!s) return;
  std::size_t n = 0;
  while (s[n]) ++n;
  appendUtf8AsUtf16(out, s, n);
}

}  // namespace nx::xml
