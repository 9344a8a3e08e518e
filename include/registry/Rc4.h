// RC4 keystream generator: the published key scheduling and byte generator. Used only
// as the keystream of the protected registry record's payload cipher.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CRc4 {
 public:
  // Keys of 1 to 256 bytes; a longer key uses its first 256 bytes, an empty one is
  // treated as the single byte 0 so that the state is always defined.
  CRc4(const void* key, std::size_t keyLength);

  std::uint8_t Next();
  // Skips `count` keystream bytes.
  void Discard(std::size_t count);

 private:
  std::array<std::uint8_t, 256> m_s;
  std::uint8_t m_i = 0;
  std::uint8_t m_j = 0;
};
