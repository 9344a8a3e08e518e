/*
 * Writes and reads the protected "NXRG" record: a header (magic, format version, payload length,
 * value type, MD5 digest) followed by the enciphered payload. EncodeProtectedRecord enciphers the
 * payload, fills in the header and then stamps the digest. DecodeProtectedRecord first has
 * CheckProtectedRecord validate the length, magic and digest, then deciphers. Both directions
 * build the same keystream from the same key, so a payload encoded here decodes back byte for
 * byte.
 */
#include "ProtectedRecord.h"

#include <cstring>

#include "Md5.h"
#include "Rc4.h"
#include "nxwin/errors.h"

namespace {

constexpr char kMagic[4] = {'N', 'X', 'R', 'G'};
constexpr char kCipherKey[] = "{5A1F7C42-3B8D-4e61-A0C9-7E2D4F8B1C63}";
// sizeof counts the string literal's terminator, which is not part of the key.
constexpr std::size_t kCipherKeyLength = sizeof kCipherKey - 1;  // without the terminator
constexpr std::size_t kDigestOffset = 16;
constexpr std::size_t kDigestSize = 16;

DWORD readLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void writeLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// MD5 of the record as if its digest field were zero.
CMd5::Digest recordDigest(const BYTE* record, DWORD length) {
  static constexpr BYTE kZeroDigest[kDigestSize] = {};
  CMd5 md5;
  md5.Update(record, kDigestOffset);
  md5.Update(kZeroDigest, kDigestSize);
  md5.Update(record + kDigestOffset + kDigestSize, length - kDigestOffset - kDigestSize);
  return md5.Final();
}

}  // namespace

bool EncipherPayloadWithKey(const char* key, std::size_t keyLength, const BYTE* plain,
                            DWORD length, BYTE* cipher) {
  if (length > 0 && (plain == nullptr || cipher == nullptr)) return false;
  CRc4 keystream(key, keyLength);
  // The first keystream byte seeds the feedback, which then becomes the running XOR of every plain
  // byte so far.
  BYTE feedback = keystream.Next();
  for (DWORD i = 0; i < length; ++i) {
    feedback ^= plain[i];
    const BYTE a = keystream.Next();
    const BYTE b = keystream.Next();
    // For example, feedback 0x10 and plain 0x03 give feedback 0x13; with a = 0x20 and b = 0x05 the
    // cipher byte is (0x20 ^ 0x13) + 5 = 0x38, with the addition wrapping mod 256.
    cipher[i] = static_cast<BYTE>((a ^ feedback) + b);
  }
  return true;
}

bool DecipherPayloadWithKey(const char* key, std::size_t keyLength, const BYTE* cipher,
                            DWORD length, BYTE* plain) {
  if (length > 0 && (plain == nullptr || cipher == nullptr)) return false;
  CRc4 keystream(key, keyLength);
  BYTE feedback = keystream.Next();
  for (DWORD i = 0; i < length; ++i) {
    const BYTE a = keystream.Next();
    const BYTE b = keystream.Next();
    // Undoes the encipher step: 0x38 - 5 = 0x33, then ^ 0x20 gives 0x13, then ^ 0x10 gives 0x03.
    const BYTE p = static_cast<BYTE>(a ^ static_cast<BYTE>(cipher[i] - b) ^ feedback);
    feedback ^= p;
    plain[i] = p;
  }
  return true;
}

bool EncipherProtectedPayload(const BYTE* plain, DWORD length, BYTE* cipher) {
  return EncipherPayloadWithKey(kCipherKey, kCipherKeyLength, plain, length, cipher);
}

bool DecipherProtectedPayload(const BYTE* cipher, DWORD length, BYTE* plain) {
  return DecipherPayloadWithKey(kCipherKey, kCipherKeyLength, cipher, length, plain);
}

DWORD EncodeProtectedRecord(const BYTE* payload, DWORD payloadLength, DWORD type, BYTE* record,
                            DWORD capacity) {
  // The sum is taken in 64 bits so that a payload length near the DWORD maximum cannot wrap past
  // the capacity check.
  const std::uint64_t total = std::uint64_t{payloadLength} + kProtectedHeaderSize;
  if (record == nullptr || capacity < total) return ERROR_INSUFFICIENT_BUFFER;
  if (!EncipherProtectedPayload(payload, payloadLength, record + kProtectedHeaderSize))
    return ERROR_ENCRYPTION_FAILED;
  std::memcpy(record, kMagic, sizeof kMagic);
  writeLe32(record + 4, kProtectedRecordVersion);
  writeLe32(record + 8, payloadLength);
  writeLe32(record + 12, type);
  std::memset(record + kDigestOffset, 0, kDigestSize);
  const CMd5::Digest digest = recordDigest(record, static_cast<DWORD>(total));
  std::memcpy(record + kDigestOffset, digest.data(), kDigestSize);
  return ERROR_SUCCESS;
}

DWORD CheckProtectedRecord(const BYTE* record, DWORD length, ProtectedRecordHeader* header) {
  // The length check comes first because the reads at offsets 8 and 12 rely on it; the version
  // field is never compared.
  if (record == nullptr || length < kProtectedHeaderSize) return ERROR_INVALID_DATA;
  const DWORD payloadLength = readLe32(record + 8);
  // The length must match exactly, so a record with trailing bytes is refused.
  if (std::uint64_t{payloadLength} + kProtectedHeaderSize != length) return ERROR_INVALID_DATA;
  if (std::memcmp(record, kMagic, sizeof kMagic) != 0) return ERROR_INVALID_DATA;
  const CMd5::Digest digest = recordDigest(record, length);
  if (std::memcmp(record + kDigestOffset, digest.data(), kDigestSize) != 0)
    return ERROR_INVALID_DATA;
  if (header) {
    header->type = readLe32(record + 12);
    header->payloadLength = payloadLength;
  }
  return ERROR_SUCCESS;
}

DWORD DecodeProtectedRecord(const BYTE* record, DWORD length, DWORD* type, BYTE* payload,
                            DWORD* size) {
  ProtectedRecordHeader header;
  if (const DWORD rc = CheckProtectedRecord(record, length, &header); rc != ERROR_SUCCESS)
    return rc;
  if (type) *type = header.type;
  const DWORD capacity = size ? *size : 0;
  // The needed size is reported even when the result is ERROR_MORE_DATA, which lets a caller ask
  // for the size first with a null payload.
  if (size) *size = header.payloadLength;
  if (capacity < header.payloadLength) return ERROR_MORE_DATA;
  if (!DecipherProtectedPayload(record + kProtectedHeaderSize, header.payloadLength, payload))
    return ERROR_DECRYPTION_FAILED;
  return ERROR_SUCCESS;
}
