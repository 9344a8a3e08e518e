// Names as the database keeps them: the UTF-16 code units exactly as the caller gave them,
// unpaired surrogates included, stored as big-endian bytes so that SQLite's byte order of
// the blobs is the order of the units.
#pragma once

#include <string>
#include <string_view>

namespace nx::registry::detail {

inline std::string unitBytes(std::u16string_view units) {
  std::string out(units.size() * 2, '\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    out[2 * i] = static_cast<char>(units[i] >> 8);
    out[2 * i + 1] = static_cast<char>(units[i] & 0xFF);
  }
  return out;
}

inline std::u16string unitsFromBytes(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::u16string out(size / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
  return out;
}

}  // namespace nx::registry::detail
