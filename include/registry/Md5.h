// MD5 message digest (RFC 1321), carried by the tool itself for the digest of the
// protected registry record and the obfuscated INI values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CMd5 {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  CMd5();
  // Feeds more message bytes; may be called any number of times before Final.
  void Update(const void* data, std::size_t length);
  // Pads the message and returns its digest. The object is reset afterwards.
  Digest Final();

  // Digest of one buffer.
  static Digest Of(const void* data, std::size_t length);

 private:
  void Reset();
  void Transform(const std::uint8_t* block);

  std::array<std::uint32_t, 4> m_state;
  std::uint64_t m_length;  // message length in bytes so far
  std::array<std::uint8_t, 64> m_block;
  std::size_t m_blockUsed;
};
