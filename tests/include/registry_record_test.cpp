// The protected "NXRG" record: golden bytes, the checks a reader makes, and the cipher.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "Md5.h"
#include "ProtectedRecord.h"
#include "nxwin/errors.h"

namespace {

using Record = std::array<BYTE, 36>;

// Records of the REG_DWORD values 1 and 0x12345678, computed once from the published
// algorithms (MD5 and RC4 are checked against their RFC vectors in registry_crypto_test).
constexpr Record kRecordOf1 = {
    0x4E, 0x58, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x49, 0x32, 0x3F, 0x9A, 0x1E, 0x1D, 0xC5, 0x50,
    0x54, 0x9B, 0x74, 0x25, 0x56, 0xF9, 0xF0, 0x74, 0x7B, 0xCC, 0x86, 0x96};
// Shares its first 16 bytes with kRecordOf1; bytes 16 to 31 and the payload differ.
constexpr Record kRecordOf12345678 = {
    0x4E, 0x58, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0xC5, 0x14, 0x62, 0xDC, 0x7A, 0x2C, 0x94, 0x47,
    0xA4, 0x67, 0x7A, 0x5B, 0x02, 0xB0, 0x17, 0xAC, 0x72, 0xA9, 0x8D, 0x9F};

// Encodes the DWORD's in-memory bytes with type 4 into exactly 36 bytes. A failed encode is only
// an EXPECT, so the test goes on with whatever the record holds.
Record encodeDword(DWORD value) {
  Record record{};
  BYTE payload[4];
  std::memcpy(payload, &value, 4);
  EXPECT_EQ(EncodeProtectedRecord(payload, 4, 4, record.data(), record.size()), ERROR_SUCCESS);
  return record;
}

// Re-seals a record whose header a test has changed, so that only that change is wrong.
void reseal(std::vector<BYTE>& record) {
  // The digest slot is zeroed first, so the MD5 covers header and payload with bytes 16 to 31 as
  // zeros; the result then fills that slot.
  std::memset(record.data() + 16, 0, 16);
  const auto digest = CMd5::Of(record.data(), record.size());
  std::memcpy(record.data() + 16, digest.data(), 16);
}

}  // namespace

TEST(ProtectedRecord, EncodesDwordsToTheGoldenBytes) {
  EXPECT_EQ(encodeDword(1), kRecordOf1);
  EXPECT_EQ(encodeDword(0x12345678), kRecordOf12345678);
  // No salt: the same value always gives the same record.
  EXPECT_EQ(encodeDword(0x12345678), encodeDword(0x12345678));
}

TEST(ProtectedRecord, DecodesTheGoldenBytes) {
  DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(DecodeProtectedRecord(kRecordOf12345678.data(), 36, &type,
                                  reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(size, 4u);
}

TEST(ProtectedRecord, AnyFlippedByteIsRejected) {
  for (std::size_t at = 0; at < kRecordOf1.size(); ++at) {
    // Three masks for each of 36 bytes make 108 tampered records.
    for (BYTE mask : {BYTE{0x01}, BYTE{0x80}, BYTE{0xFF}}) {
      Record tampered = kRecordOf1;
      tampered[at] ^= mask;
      DWORD value = 0, size = 4, type = 0;
      EXPECT_EQ(DecodeProtectedRecord(tampered.data(), 36, &type,
                                      reinterpret_cast<BYTE*>(&value), &size),
                ERROR_INVALID_DATA)
          << "byte " << at << " mask " << int(mask);
    }
  }
}

TEST(ProtectedRecord, StructuralChecksHoldEvenWithAMatchingDigest) {
  struct Case {
    const char* what;
    void (*change)(std::vector<BYTE>&);
  };
  // Byte 8 starts the 32-bit length field, which must match the 4-byte payload in both directions.
  // 0xFFFFFFE0 plus the 32 header bytes wraps to 0 in 32 bits.
  const Case cases[] = {
      {"wrong magic", [](std::vector<BYTE>& r) { r[0] = 'M'; }},
      {"length field too large", [](std::vector<BYTE>& r) { r[8] = 5; }},
      {"length field too small", [](std::vector<BYTE>& r) { r[8] = 3; }},
      {"length field near 2^32", [](std::vector<BYTE>& r) { r[8] = 0xE0; r[9] = r[10] = r[11] = 0xFF; }},
      {"trailing byte", [](std::vector<BYTE>& r) { r.push_back(0); }},
      {"short record", [](std::vector<BYTE>& r) { r.resize(31); }},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> record(kRecordOf1.begin(), kRecordOf1.end());
    c.change(record);
    // A 31-byte record has no complete digest slot at bytes 16 to 31, so only records of 32 bytes
    // or more are re-sealed.
    if (record.size() >= 32) reseal(record);
    DWORD value = 0, size = 4;
    EXPECT_EQ(DecodeProtectedRecord(record.data(), static_cast<DWORD>(record.size()), nullptr,
                                    reinterpret_cast<BYTE*>(&value), &size),
              ERROR_INVALID_DATA)
        << c.what;
  }
  // The version field is carried but not judged: a re-sealed version 7 still reads.
  std::vector<BYTE> record(kRecordOf1.begin(), kRecordOf1.end());
  // Byte 4 holds the version.
  record[4] = 7;
  reseal(record);
  DWORD value = 0, size = 4;
  EXPECT_EQ(DecodeProtectedRecord(record.data(), 36, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
}

TEST(ProtectedRecord, ShortBuffersReportTheSizeNeeded) {
  BYTE small[2] = {0xAA, 0xAA};
  DWORD size = sizeof small, type = 0;
  EXPECT_EQ(DecodeProtectedRecord(kRecordOf1.data(), 36, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, 4u);  // the type is known even when the payload does not fit
  // The too-small buffer is left untouched.
  EXPECT_EQ(small[0], 0xAA);

  BYTE record[35];
  const DWORD v = 1;
  // 35 bytes is one short of 32 + 4.
  EXPECT_EQ(EncodeProtectedRecord(reinterpret_cast<const BYTE*>(&v), 4, 4, record, sizeof record),
            ERROR_INSUFFICIENT_BUFFER);
}

TEST(ProtectedRecord, PayloadsOfAnyLengthRoundTrip) {
  // Includes an empty payload, whose record is only the 32-byte header.
  for (DWORD length : {0u, 1u, 5u, 255u, 256u, 1000u}) {
    std::vector<BYTE> payload(length);
    for (DWORD i = 0; i < length; ++i) payload[i] = static_cast<BYTE>(i * 7 + 3);
    std::vector<BYTE> record(length + 32);
    // Type 3 passes through the record unchanged and is read back below.
    ASSERT_EQ(EncodeProtectedRecord(payload.data(), length, 3, record.data(),
                                    static_cast<DWORD>(record.size())),
              ERROR_SUCCESS);
    if (length > 4) {  // enciphered, not stored in the clear
      EXPECT_NE(std::memcmp(record.data() + 32, payload.data(), length), 0);
    }
    std::vector<BYTE> back(length);
    DWORD size = length, type = 0;
    ASSERT_EQ(DecodeProtectedRecord(record.data(), static_cast<DWORD>(record.size()), &type,
                                    back.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(back, payload) << length;
    EXPECT_EQ(type, 3u);
  }
}
