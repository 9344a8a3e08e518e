// The obfuscated INI value: a 36-byte header and the payload enciphered with the
// protected-record cipher under the INI files' own key.
//
//   offset  0  4 bytes  magic "NXRG"
//   offset  4  4 bytes  format version, 1
//   offset  8  4 bytes  payload length n
//   offset 12  4 bytes  value type (1 text, 4 number)
//   offset 16  4 bytes  1 (a header with 0 here is ignored)
//   offset 20 16 bytes  MD5 of the n enciphered payload bytes
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "nxwin/types.h"

namespace Granite::internal {

constexpr std::size_t kIniHeaderSize = 36;
using IniValueHeader = std::array<BYTE, kIniHeaderSize>;

struct IniHeaderFields {
  DWORD payloadLength = 0;
  DWORD type = 0;
  std::array<BYTE, 16> digest{};
};

// Enciphers `plain` and builds its header. Nothing for an empty payload.
struct EncodedIniValue {
  IniValueHeader header;
  std::vector<BYTE> payload;
};
std::optional<EncodedIniValue> EncodeIniValue(const std::string& plain, DWORD type);

// The header's fields when its magic, version and flag are right.
std::optional<IniHeaderFields> ParseIniHeader(const std::vector<BYTE>& header);

// Checks the payload's length and digest against the header and deciphers it.
std::optional<std::string> DecodeIniPayload(const IniHeaderFields& header,
                                            const std::vector<BYTE>& payload);

// Up to `count` bytes from hexadecimal text (pairs of digits of either case); nothing
// when the text is shorter or holds other characters.
std::optional<std::vector<BYTE>> BytesFromHex(std::u16string_view text, std::size_t count);

}  // namespace Granite::internal
