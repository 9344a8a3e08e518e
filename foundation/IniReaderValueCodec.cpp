#include "IniReaderValueCodec.h"

#include <cstring>

#include "Md5.h"
#include "ProtectedRecord.h"
#include "nxwin/text.h"

namespace Granite::internal {

namespace {

constexpr BYTE kMagic[4] = {'N', 'X', 'R', 'G'};
constexpr DWORD kVersion = 1;
// The INI files' key, used as its 38 ASCII bytes without a terminator.
constexpr char kIniKey[] = "{3C9E51A7-6B02-4F8D-A1E4-29D7C05B8F36}";
constexpr std::size_t kIniKeyLength = sizeof kIniKey - 1;

// Little-endian read; writeLe32 below is its inverse.
DWORD readLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void writeLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Both wrappers keep the length unchanged (n bytes in, n out); EncodeIniValue and DecodeIniPayload
// size their buffers on that.
void encipher(const BYTE* plain, std::size_t n, BYTE* cipher) {
  EncipherPayloadWithKey(kIniKey, kIniKeyLength, plain, static_cast<DWORD>(n), cipher);
}

void decipher(const BYTE* cipher, std::size_t n, BYTE* plain) {
  DecipherPayloadWithKey(kIniKey, kIniKeyLength, cipher, static_cast<DWORD>(n), plain);
}

}  // namespace

std::optional<EncodedIniValue> EncodeIniValue(const std::string& plain, DWORD type) {
  if (plain.empty()) return std::nullopt;
  EncodedIniValue out;
  out.payload.resize(plain.size());
  encipher(reinterpret_cast<const BYTE*>(plain.data()), plain.size(), out.payload.data());
  // The digest covers the ciphertext, so DecodeIniPayload can reject a damaged payload before
  // deciphering it.
  const CMd5::Digest digest = CMd5::Of(out.payload.data(), out.payload.size());
  std::memcpy(out.header.data(), kMagic, sizeof kMagic);
  writeLe32(out.header.data() + 4, kVersion);
  writeLe32(out.header.data() + 8, static_cast<DWORD>(plain.size()));
  writeLe32(out.header.data() + 12, type);
  // The flag field is always written as 1; ParseIniHeader refuses a header holding 0 here.
  writeLe32(out.header.data() + 16, 1);
  std::memcpy(out.header.data() + 20, digest.data(), digest.size());
  return out;
}

std::optional<IniHeaderFields> ParseIniHeader(const std::vector<BYTE>& header) {
  // Only magic, version and flag are checked here. The type is passed through, and callers such as
  // DecodeValue reject unknown types themselves.
  if (header.size() < kIniHeaderSize || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0 ||
      readLe32(header.data() + 4) != kVersion || readLe32(header.data() + 16) == 0)
    return std::nullopt;
  IniHeaderFields fields;
  fields.payloadLength = readLe32(header.data() + 8);
  fields.type = readLe32(header.data() + 12);
  std::memcpy(fields.digest.data(), header.data() + 20, fields.digest.size());
  return fields;
}

std::optional<std::string> DecodeIniPayload(const IniHeaderFields& header,
                                            const std::vector<BYTE>& payload) {
  // A header claiming 4 bytes is refused for a 5-byte payload, even before the digest is compared.
  if (header.payloadLength != payload.size()) return std::nullopt;
  const CMd5::Digest digest = CMd5::Of(payload.data(), payload.size());
  if (std::memcmp(digest.data(), header.digest.data(), digest.size()) != 0) return std::nullopt;
  std::string plain(payload.size(), '\0');
  decipher(payload.data(), payload.size(), reinterpret_cast<BYTE*>(plain.data()));
  return plain;
}

std::optional<std::vector<BYTE>> BytesFromHex(std::u16string_view text, std::size_t count) {
  // All count pairs must fit in the text: a 7-character text holds only 3 pairs, so count 4 fails.
  if (text.size() / 2 < count) return std::nullopt;
  std::vector<BYTE> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int hi = nx::text::hexDigitValue(text[2 * i]);
    const int lo = nx::text::hexDigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<BYTE>(hi * 16 + lo);
  }
  return bytes;
}

}  // namespace Granite::internal
