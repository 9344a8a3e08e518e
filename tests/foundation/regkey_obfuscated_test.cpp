// Granite::CObfuscatedRegKey: every value is a protected "NXRG" record with a UTF-8
// payload for text, and anything else stored under its name is refused.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ProtectedRecord.h"
#include "RegKeyObfuscated.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace {

// Every value in these tests lives under this one key.
constexpr const char16_t* kPath = u"SOFTWARE\\Norvex.logging";

class ObfuscatedRegKeyTest : public nx::test::MachineTest {
 protected:
  // Each test starts with key_ created at kPath, inside the machine MachineTest provides.
  void SetUp() override { ASSERT_EQ(key_.Create(HKEY_LOCAL_MACHINE, kPath), ERROR_SUCCESS); }

  // The value as it really lies in the registry.
  std::vector<BYTE> stored(const char16_t* name, DWORD* type) {
    // 4096 bytes bound what can be read back; RegQueryValueExW lowers size to the stored byte
    // count, and the vector is cut to it.
    std::vector<BYTE> bytes(4096);
    DWORD size = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(RegQueryValueExW(key_.GetHandle(), name, nullptr, type, bytes.data(), &size), ERROR_SUCCESS);
    bytes.resize(size);
    return bytes;
  }
  // The payload of a stored record and its type field.
  std::vector<BYTE> payloadOf(const char16_t* name, DWORD* recordType) {
    // Every value key_ writes must lie in the registry as REG_BINARY, whatever type it was set
    // with.
    DWORD regType = 0;
    const auto record = stored(name, &regType);
    EXPECT_EQ(regType, REG_BINARY);
    std::vector<BYTE> payload(record.size());
    DWORD size = static_cast<DWORD>(payload.size());
    // DecodeProtectedRecord reports the type held inside the record and lowers size to the
    // payload's byte count.
    EXPECT_EQ(DecodeProtectedRecord(record.data(), static_cast<DWORD>(record.size()), recordType,
                                    payload.data(), &size),
              ERROR_SUCCESS);
    payload.resize(size);
    return payload;
  }
  // Writes straight through the handle, bypassing key_'s record encoding, to plant values key_
  // never wrote.
  void setRaw(const char16_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key_.GetHandle(), name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }

  Granite::CObfuscatedRegKey key_;
};

}  // namespace

TEST_F(ObfuscatedRegKeyTest, StringsAreStoredAsUtf8Records) {
  ASSERT_EQ(key_.SetStringValue(u"Session", u"Caf\u00E9 \u4E2D"), ERROR_SUCCESS);
  DWORD recordType = 0;
  const auto payload = payloadOf(u"Session", &recordType);
  // The record keeps REG_SZ even though the registry itself holds REG_BINARY.
  EXPECT_EQ(recordType, REG_SZ);
  // Caf is 3 bytes, the accented e 2, the space 1, U+4E2D 3 and the terminator 1, which makes 10.
  EXPECT_EQ(std::string(payload.begin(), payload.end()),
            std::string("Caf\xC3\xA9 \xE4\xB8\xAD", 10));  // UTF-8 with its terminator

  std::u16string text;
  // Reading converts the UTF-8 payload back to UTF-16.
  EXPECT_EQ(key_.QueryStringValue(u"Session", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"Caf\u00E9 \u4E2D");
}

TEST_F(ObfuscatedRegKeyTest, EveryTypedValueRoundTrips) {
  ASSERT_EQ(key_.SetDWORDValue(u"Logging Mechanism", 1), ERROR_SUCCESS);
  ASSERT_EQ(key_.SetQWORDValue(u"Keywords", 0xFFFF0000FFFF0000ull), ERROR_SUCCESS);
  // Accented e, t, accented e, a terminator, b, a terminator and the list's closing terminator are
  // 7 char16_t units, the count the read must return.
  ASSERT_EQ(key_.SetMultiStringValue(u"Hosts", u"\u00E9t\u00E9\0b\0\0"), ERROR_SUCCESS);
  const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(key_.SetGUIDValue(u"Provider", guid), ERROR_SUCCESS);
  const BYTE blob[] = {0, 0xFF, 0x10};
  ASSERT_EQ(key_.SetBinaryValue(u"Blob", blob, 3), ERROR_SUCCESS);
  // REG_EXPAND_SZ is kept as the record type and read back unexpanded.
  ASSERT_EQ(key_.SetStringValue(u"Path", u"%TEMP%", REG_EXPAND_SZ), ERROR_SUCCESS);

  DWORD dword = 0;
  EXPECT_EQ(key_.QueryDWORDValue(u"Logging Mechanism", dword), ERROR_SUCCESS);
  EXPECT_EQ(dword, 1u);
  ULONGLONG qword = 0;
  EXPECT_EQ(key_.QueryQWORDValue(u"Keywords", qword), ERROR_SUCCESS);
  EXPECT_EQ(qword, 0xFFFF0000FFFF0000ull);
  char16_t multi[16] = {};
  ULONG chars = 16;
  EXPECT_EQ(key_.QueryMultiStringValue(u"Hosts", multi, &chars), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(multi, chars), std::u16string(u"\u00E9t\u00E9\0b\0\0", 7));
  GUID back{};
  EXPECT_EQ(key_.QueryGUIDValue(u"Provider", back), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(&back, &guid, sizeof guid), 0);
  BYTE blobBack[8];
  ULONG bytes = sizeof blobBack;
  EXPECT_EQ(key_.QueryBinaryValue(u"Blob", blobBack, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, 3u);
  EXPECT_EQ(std::memcmp(blobBack, blob, 3), 0);
  std::u16string text;
  EXPECT_EQ(key_.QueryStringValue(u"Path", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"%TEMP%");

  // A DWORD record is the same record the registry helpers write.
  DWORD recordType = 0;
  // The payload for 1 is the four little-endian bytes of the DWORD.
  EXPECT_EQ(payloadOf(u"Logging Mechanism", &recordType), (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(recordType, REG_DWORD);
}

TEST_F(ObfuscatedRegKeyTest, PlainOrTamperedValuesAreInvalidData) {
  const DWORD plain = 1;
  // A plain REG_DWORD is no record, so the read refuses it instead of returning 1.
  setRaw(u"Plain", REG_DWORD, &plain, 4);
  DWORD dword = 0;
  EXPECT_EQ(key_.QueryDWORDValue(u"Plain", dword), ERROR_INVALID_DATA);
  // Four bytes: the character 1 and its terminator.
  setRaw(u"Text", REG_SZ, u"1", 4);
  std::u16string text;
  EXPECT_EQ(key_.QueryStringValue(u"Text", text), ERROR_INVALID_DATA);

  ASSERT_EQ(key_.SetDWORDValue(u"Tampered", 1), ERROR_SUCCESS);
  DWORD type = 0;
  auto record = stored(u"Tampered", &type);
  // Flips one bit inside a genuine record; the decoder must reject the altered record, so the read
  // reports ERROR_INVALID_DATA.
  record[33] ^= 1;
  setRaw(u"Tampered", REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
  EXPECT_EQ(key_.QueryDWORDValue(u"Tampered", dword), ERROR_INVALID_DATA);

  // An absent value still reports ERROR_FILE_NOT_FOUND, kept apart from invalid data.
  EXPECT_EQ(key_.QueryDWORDValue(u"Missing", dword), ERROR_FILE_NOT_FOUND);
  // A query that asks for no output at all is refused.
  EXPECT_EQ(key_.QueryValue(u"Tampered", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // Null data and a zero size are both refused.
  EXPECT_EQ(key_.SetValue(u"x", REG_DWORD, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key_.SetValue(u"x", REG_DWORD, &plain, 0), ERROR_INVALID_PARAMETER);
}

TEST_F(ObfuscatedRegKeyTest, QueryValueReportsTypesAndSizes) {
  // Longer than the first read's 256 bytes.
  const std::u16string longText(300, u'\u00E9');
  ASSERT_EQ(key_.SetStringValue(u"Long", longText.c_str()), ERROR_SUCCESS);
  DWORD type = 0;
  // The type and the size can each be asked for alone, without a data buffer.
  EXPECT_EQ(key_.QueryValue(u"Long", &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  ULONG bytes = 0;
  EXPECT_EQ(key_.QueryValue(u"Long", nullptr, nullptr, &bytes), ERROR_SUCCESS);
  // 300 characters at two bytes each, plus a two-byte terminator, make 602.
  EXPECT_EQ(bytes, 602u);  // UTF-16 with the terminator

  std::vector<char16_t> small(10, u'x');
  bytes = 20;
  // The 20-byte buffer is too small: the call reports ERROR_MORE_DATA with the needed 602 and
  // zero-fills the buffer instead of leaving part of the text in it.
  EXPECT_EQ(key_.QueryValue(u"Long", &type, small.data(), &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 602u);
  EXPECT_EQ(small, std::vector<char16_t>(10, u'\0'));
  std::u16string text;
  EXPECT_EQ(key_.QueryStringValue(u"Long", text), ERROR_SUCCESS);
  EXPECT_EQ(text, longText);
  DWORD dword = 0;
  EXPECT_EQ(key_.QueryDWORDValue(u"Long", dword), ERROR_INVALID_DATA);  // wrong type, not short

  ASSERT_EQ(key_.SetDWORDValue(u"Number", 5), ERROR_SUCCESS);
  BYTE two[2];
  bytes = 2;
  // A 2-byte buffer for a 4-byte DWORD still gets the needed size and the type back.
  EXPECT_EQ(key_.QueryValue(u"Number", &type, two, &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(type, REG_DWORD);

  ASSERT_EQ(key_.SetMultiStringValue(u"List", u"abc\0def\0\0"), ERROR_SUCCESS);
  char16_t list[5];
  bytes = sizeof list;
  // abc, def and the terminators make 9 char16_t units, 18 bytes, against the buffer's 10, and the
  // whole buffer is zeroed.
  EXPECT_EQ(key_.QueryValue(u"List", &type, list, &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 18u);
  for (char16_t c : list) EXPECT_EQ(c, u'\0');
}

TEST_F(ObfuscatedRegKeyTest, ValueNamesGoThroughTheAnsiCodePage) {
  // A non-ASCII name must round-trip: the stored value is found under the same UTF-16 name, as a
  // REG_BINARY record.
  ASSERT_EQ(key_.SetDWORDValue(u"Ni\u00F1o", 3), ERROR_SUCCESS);
  DWORD type = 0;
  stored(u"Ni\u00F1o", &type);
  EXPECT_EQ(type, REG_BINARY);
  DWORD value = 0;
  EXPECT_EQ(key_.QueryDWORDValue(u"Ni\u00F1o", value), ERROR_SUCCESS);
  EXPECT_EQ(value, 3u);
}
