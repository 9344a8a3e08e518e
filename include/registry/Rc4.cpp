/*
 * Generates an RC4 keystream: the constructor runs key scheduling over the 256-byte state, and
 * each Next call advances both indices, swaps two entries and returns one byte.
 */
#include "Rc4.h"

#include <utility>

CRc4::CRc4(const void* key, std::size_t keyLength) {
  static constexpr std::uint8_t kZeroKey = 0;
  const auto* k = static_cast<const std::uint8_t*>(key);
  if (k == nullptr || keyLength == 0) {
    k = &kZeroKey;
    keyLength = 1;
  }
  if (keyLength > 256) keyLength = 256;
  for (std::size_t i = 0; i < 256; ++i) m_s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + m_s[i] + k[i % keyLength]);
    std::swap(m_s[i], m_s[j]);
  }
}

std::uint8_t CRc4::Next() {
  m_i = static_cast<std::uint8_t>(m_i + 1);
  m_j = static_cast<std::uint8_t>(m_j + m_s[m_i]);
  std::swap(m_s[m_i], m_s[m_j]);
  // The uint8_t casts wrap every index at 256, so m_s is never indexed past its end.
  return m_s[static_cast<std::uint8_t>(m_s[m_i] + m_s[m_j])];
}

void CRc4::Discard(std::size_t count) {
  while (count-- > 0) Next();
}
