// Granite::CRegKey typed values: round trips, type checks and malformed stored values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RegKey.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace {

// The key every test in this file works in.
constexpr const char16_t* kPath = u"SOFTWARE\\Norvex\\Logging";

class RegKeyValuesTest : public nx::test::MachineTest {
 protected:
  void SetUp() override {
    // Each test starts with key_ created at kPath.
    ASSERT_EQ(key_.Create(HKEY_LOCAL_MACHINE, kPath), ERROR_SUCCESS);
  }
  // A raw value as another program may have stored it.
  void setRaw(const char16_t* name, DWORD type, const void* data, DWORD size) {
    // Bypasses CRegKey so tests can plant values with the wrong type, size or terminator.
    ASSERT_EQ(RegSetValueExW(key_.GetHandle(), name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  Granite::CRegKey key_;
};

// Serves both as a stored value and as a starting value that reveals whether a failed read
// overwrote its output.
constexpr GUID kGuid = {0x9EB45631, 0x3E90, 0x4E77, {0xA8, 0x8E, 0xE5, 0xA7, 0x77, 0x2A, 0x3A, 0x1A}};

}  // namespace

TEST_F(RegKeyValuesTest, TypedValuesRoundTrip) {
  ASSERT_EQ(key_.SetDWORDValue(u"Severity", 4), ERROR_SUCCESS);
  ASSERT_EQ(key_.SetQWORDValue(u"Big", 0x0123456789ABCDEFull), ERROR_SUCCESS);
  ASSERT_EQ(key_.SetStringValue(u"Group", u"VaDirEzaveRev"), ERROR_SUCCESS);
  ASSERT_EQ(key_.SetStringValue(u"Dir", u"%TEMP%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
  // a, a terminator, bc, a terminator and the list's closing terminator make 6 char16_t units, the
  // count the read must report.
  ASSERT_EQ(key_.SetMultiStringValue(u"List", u"a\0bc\0\0"), ERROR_SUCCESS);
  const BYTE blob[] = {1, 0, 2};
  ASSERT_EQ(key_.SetBinaryValue(u"Blob", blob, sizeof blob), ERROR_SUCCESS);
  ASSERT_EQ(key_.SetGUIDValue(u"Provider", kGuid), ERROR_SUCCESS);

  DWORD dword = 0;
  EXPECT_EQ(key_.QueryDWORDValue(u"Severity", dword), ERROR_SUCCESS);
  EXPECT_EQ(dword, 4u);
  ULONGLONG qword = 0;
  EXPECT_EQ(key_.QueryQWORDValue(u"Big", qword), ERROR_SUCCESS);
  EXPECT_EQ(qword, 0x0123456789ABCDEFull);
  std::u16string text;
  EXPECT_EQ(key_.QueryStringValue(u"Group", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"VaDirEzaveRev");
  // REG_EXPAND_SZ is accepted and not expanded.
  EXPECT_EQ(key_.QueryStringValue(u"Dir", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"%TEMP%\\x");
  char16_t multi[16] = {};
  ULONG chars = 16;
  EXPECT_EQ(key_.QueryMultiStringValue(u"List", multi, &chars), ERROR_SUCCESS);
  EXPECT_EQ(chars, 6u);
  EXPECT_EQ(std::u16string(multi, 6), std::u16string(u"a\0bc\0\0", 6));
  BYTE blobBack[8] = {};
  ULONG bytes = sizeof blobBack;
  EXPECT_EQ(key_.QueryBinaryValue(u"Blob", blobBack, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, 3u);
  EXPECT_EQ(std::memcmp(blobBack, blob, 3), 0);
  GUID guid{};
  EXPECT_EQ(key_.QueryGUIDValue(u"Provider", guid), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(&guid, &kGuid, sizeof guid), 0);
  // SetGUIDValue stores braced uppercase text, so the string read returns it in that form.
  EXPECT_EQ(key_.QueryStringValue(u"Provider", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"{9EB45631-3E90-4E77-A88E-E5A7772A3A1A}");
}

TEST_F(RegKeyValuesTest, ReadsOfTheWrongTypeAreInvalidData) {
  ASSERT_EQ(key_.SetStringValue(u"Text", u"4"), ERROR_SUCCESS);
  ASSERT_EQ(key_.SetDWORDValue(u"Number", 4), ERROR_SUCCESS);
  const WORD shortDword = 4;
  // A REG_DWORD only two bytes long, as another program might have written it.
  setRaw(u"Short", REG_DWORD, &shortDword, sizeof shortDword);

  // 77 is a sentinel that a failing read must leave unchanged.
  DWORD dword = 77;
  EXPECT_EQ(key_.QueryDWORDValue(u"Text", dword), ERROR_INVALID_DATA);
  EXPECT_EQ(dword, 77u);  // the caller's value is left alone
  EXPECT_EQ(key_.QueryDWORDValue(u"Short", dword), ERROR_INVALID_DATA);
  ULONGLONG qword = 0;
  // A stored DWORD is not accepted as a QWORD.
  EXPECT_EQ(key_.QueryQWORDValue(u"Number", qword), ERROR_INVALID_DATA);
  // Text longer than the number's bytes is the wrong type too, not a short buffer.
  ASSERT_EQ(key_.SetStringValue(u"LongText", u"Warning"), ERROR_SUCCESS);
  EXPECT_EQ(key_.QueryDWORDValue(u"LongText", dword), ERROR_INVALID_DATA);
  EXPECT_EQ(dword, 77u);
  EXPECT_EQ(key_.QueryQWORDValue(u"LongText", qword), ERROR_INVALID_DATA);
  std::u16string text;
  // The string, binary and multi-string reads each reject a value of another type.
  EXPECT_EQ(key_.QueryStringValue(u"Number", text), ERROR_INVALID_DATA);
  BYTE blob[8];
  ULONG bytes = sizeof blob;
  EXPECT_EQ(key_.QueryBinaryValue(u"Number", blob, &bytes), ERROR_INVALID_DATA);
  char16_t multi[8];
  ULONG chars = 8;
  EXPECT_EQ(key_.QueryMultiStringValue(u"Text", multi, &chars), ERROR_INVALID_DATA);
  // A missing value reports ERROR_FILE_NOT_FOUND, not invalid data.
  EXPECT_EQ(key_.QueryDWORDValue(u"Missing", dword), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyValuesTest, GuidTextsMustBeBracedAndValid) {
  struct Case {
    const char16_t* text;
    LONG expected;
  };
  // Each text is stored as REG_SZ and read as a GUID: a missing brace, a short last group, non-hex
  // text and the empty string all fail, while lowercase hex gives kGuid.
  const Case cases[] = {
      {u"9EB45631-3E90-4E77-A88E-E5A7772A3A1A", ERROR_INVALID_DATA},  // no leading "{"
      {u"{9EB45631-3E90-4E77-A88E-E5A7772A3A1}", ERROR_INVALID_DATA},
      {u"{not a guid at all}", ERROR_INVALID_DATA},
      {u"", ERROR_INVALID_DATA},
      {u"{9eb45631-3e90-4e77-a88e-e5a7772a3a1a}", ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(key_.SetStringValue(u"Guid", c.text), ERROR_SUCCESS);
    // guid starts as kGuid, whose Data1 is nonzero, so a zero Data1 after a failure shows the
    // output was cleared.
    GUID guid = kGuid;
    EXPECT_EQ(key_.QueryGUIDValue(u"Guid", guid), c.expected) << std::string(c.text, c.text + 4);
    if (c.expected != ERROR_SUCCESS) {
      EXPECT_EQ(guid.Data1, 0u);  // zeroed, not left as it was
    } else {
      EXPECT_EQ(std::memcmp(&guid, &kGuid, sizeof guid), 0);
    }
  }
}

TEST_F(RegKeyValuesTest, StringBuffersAreCheckedAgainstWhatIsStored) {
  ASSERT_EQ(key_.SetStringValue(u"Text", u"hello"), ERROR_SUCCESS);
  char16_t buffer[8];
  // hello needs 6 characters with its terminator, so 3 is too few and chars comes back as 6.
  ULONG chars = 3;
  EXPECT_EQ(key_.QueryStringValue(u"Text", buffer, &chars), ERROR_MORE_DATA);
  EXPECT_EQ(chars, 6u);  // what it needs
  chars = 8;
  EXPECT_EQ(key_.QueryStringValue(u"Text", buffer, &chars), ERROR_SUCCESS);
  EXPECT_EQ(chars, 6u);
  EXPECT_EQ(std::u16string(buffer), u"hello");

  // Stored without a terminator, with an odd byte count, and empty.
  setRaw(u"Bare", REG_SZ, u"abc", 6);
  // 5 bytes is not a whole number of char16_t units.
  setRaw(u"Odd", REG_SZ, u"ab", 5);
  setRaw(u"Empty", REG_SZ, u"", 0);
  chars = 8;
  EXPECT_EQ(key_.QueryStringValue(u"Bare", buffer, &chars), ERROR_INVALID_DATA);
  chars = 8;
  EXPECT_EQ(key_.QueryStringValue(u"Odd", buffer, &chars), ERROR_INVALID_DATA);
  chars = 8;
  buffer[0] = u'x';
  // A zero-byte value reads as the empty string: the buffer gets a lone terminator.
  EXPECT_EQ(key_.QueryStringValue(u"Empty", buffer, &chars), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(chars, 0u);  // the stored byte count / 2
  std::u16string text = u"old";
  EXPECT_EQ(key_.QueryStringValue(u"Empty", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"");
  // The std::u16string form rejects the unterminated value as well.
  EXPECT_EQ(key_.QueryStringValue(u"Bare", text), ERROR_INVALID_DATA);

  // A long value through the string form.
  const std::u16string big(5000, u'z');
  // 5000 characters must come back whole through the string form.
  ASSERT_EQ(key_.SetStringValue(u"Big", big.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(key_.QueryStringValue(u"Big", text), ERROR_SUCCESS);
  EXPECT_EQ(text, big);
}

TEST_F(RegKeyValuesTest, MultiStringBuffersAreChecked) {
  char16_t buffer[16];
  ULONG chars = 1;
  // List does not exist yet, but the expected result is ERROR_INSUFFICIENT_BUFFER, so the
  // one-character buffer is refused without the value being found.
  EXPECT_EQ(key_.QueryMultiStringValue(u"List", buffer, &chars), ERROR_INSUFFICIENT_BUFFER);

  // ab and one terminator: the list's closing terminator is missing.
  setRaw(u"OneZero", REG_MULTI_SZ, u"ab\0", 6);  // the last text lacks the list's terminator
  // 7 bytes is an odd count.
  setRaw(u"Odd", REG_MULTI_SZ, u"ab\0\0", 7);
  chars = 16;
  EXPECT_EQ(key_.QueryMultiStringValue(u"OneZero", buffer, &chars), ERROR_INVALID_DATA);
  chars = 16;
  EXPECT_EQ(key_.QueryMultiStringValue(u"Odd", buffer, &chars), ERROR_INVALID_DATA);

  // The empty list, as SetMultiStringValue writes it, reads back.
  ASSERT_EQ(key_.SetMultiStringValue(u"Empty", u""), ERROR_SUCCESS);
  chars = 16;
  EXPECT_EQ(key_.QueryMultiStringValue(u"Empty", buffer, &chars), ERROR_SUCCESS);
  // The empty list is stored as a single terminator, one character.
  EXPECT_EQ(chars, 1u);

  ASSERT_EQ(key_.SetMultiStringValue(u"List", u"abc\0def\0\0"), ERROR_SUCCESS);
  chars = 4;
  // abc, def and the terminators need 9 characters, the count reported back in chars.
  EXPECT_EQ(key_.QueryMultiStringValue(u"List", buffer, &chars), ERROR_MORE_DATA);
  EXPECT_EQ(chars, 9u);
}

TEST_F(RegKeyValuesTest, MissingArgumentsAndClosedKeys) {
  // Null text gives ERROR_INVALID_DATA, while null or zero-length raw data below gives
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(key_.SetStringValue(u"x", nullptr), ERROR_INVALID_DATA);
  EXPECT_EQ(key_.SetMultiStringValue(u"x", nullptr), ERROR_INVALID_DATA);
  EXPECT_EQ(key_.SetValue(u"x", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key_.SetBinaryValue(u"x", "a", 0), ERROR_INVALID_PARAMETER);
  // Null names and null security descriptors are refused.
  EXPECT_EQ(key_.DeleteValue(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key_.DeleteSubKey(nullptr), ERROR_INVALID_PARAMETER);
  BYTE descriptor[64];
  DWORD size = sizeof descriptor;
  EXPECT_EQ(key_.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key_.SetKeySecurity(DACL_SECURITY_INFORMATION, nullptr), ERROR_INVALID_PARAMETER);

  // A key that was never opened: every operation below must return ERROR_INVALID_PARAMETER.
  Granite::CRegKey closed;
  DWORD dword = 0;
  ULONGLONG qword = 0;
  std::u16string text;
  char16_t buffer[8];
  ULONG chars = 8, bytes = 8;
  GUID guid{};
  DWORD length = 8;
  // The calls run in order as the array is built, and the index in each failure message identifies
  // the entry.
  const LONG results[] = {
      closed.SetDWORDValue(u"x", 1),
      closed.SetStringValue(u"x", u"y"),
      closed.QueryDWORDValue(u"x", dword),
      closed.QueryQWORDValue(u"x", qword),
      closed.QueryStringValue(u"x", text),
      closed.QueryStringValue(u"x", buffer, &chars),
      closed.QueryMultiStringValue(u"x", buffer, &chars),
      closed.QueryBinaryValue(u"x", buffer, &bytes),
      closed.QueryGUIDValue(u"x", guid),
      closed.Flush(),
      closed.EnumKey(0, buffer, &length),
      closed.DeleteSubKey(u"x"),
      closed.RecurseDeleteKey(u"x"),
      closed.DeleteValue(u"x"),
      closed.GrantEveryoneAccess(false),
      closed.GetKeySecurity(DACL_SECURITY_INFORMATION, descriptor, &size),
  };
  for (std::size_t i = 0; i < std::size(results); ++i)
    EXPECT_EQ(results[i], ERROR_INVALID_PARAMETER) << "operation " << i;
  // Closing a key that holds no handle is not an error.
  EXPECT_EQ(closed.Close(), ERROR_SUCCESS);
}
