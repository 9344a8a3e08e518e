// ReadRegistryValue and WriteRegistryDword on a fresh machine: plain and protected values,
// the ANSI text conversions, the registry views and the error codes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ProtectedRecord.h"
#include "RegistryHelpers.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

// Most tests use this key; others name their own paths to exercise key creation and views.
constexpr const char16_t* kKey = u"SOFTWARE\\Norvex\\ZHQ\\Test";

// The record of the REG_DWORD 1 (see registry_record_test for its derivation).
constexpr std::array<BYTE, 36> kRecordOf1 = {
    0x4E, 0x58, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x49, 0x32, 0x3F, 0x9A, 0x1E, 0x1D, 0xC5, 0x50,
    0x54, 0x9B, 0x74, 0x25, 0x56, 0xF9, 0xF0, 0x74, 0x7B, 0xCC, 0x86, 0x96};

// Tests store values through the plain W and A calls, as another program could have left them, and
// check them through ReadRegistryValue via read(). The code-page tests first rewrite the machine
// profile through machine_.root().
class RegistryHelpersTest : public nx::test::MachineTest {
 protected:
  // Writes a raw value through the ANSI API, as the suite's other tools would.
  void setRawA(const char* name, DWORD type, const void* data, DWORD size,
               const char* path = "SOFTWARE\\Norvex\\ZHQ\\Test") {
    // An ASSERT failure here returns from this helper only, and the test body goes on.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void setRawW(const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void setText(const char16_t* name, std::u16string text, DWORD type = REG_SZ) {
    // The count includes the terminator: u"1" is (1 + 1) * 2 = 4 bytes.
    setRawW(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
  }

  struct Read {
    DWORD rc = 0;
    // Sentinel that shows whether a call wrote the type at all; a read from a missing key leaves
    // it unchanged.
    DWORD type = 0xFFFF;
    DWORD size = 0;
    std::vector<BYTE> data;
    // Treats the returned bytes as UTF-16 code units. size / 2 drops an odd trailing byte, and any
    // terminators the call wrote are kept in the string.
    std::u16string text() const {
      std::u16string t(size / 2, u'\0');
      std::memcpy(t.data(), data.data(), t.size() * 2);
      return t;
    }
  };
  Read read(const char16_t* name, DWORD capacity, DWORD options = 0, const char16_t* path = kKey) {
    Read r;
    // The 0xCC fill makes zeroing or partial writes by the call visible to the checks on data.
    r.data.assign(capacity, 0xCC);
    // The capacity goes in through size. On return it holds the bytes written, or the bytes needed
    // on ERROR_MORE_DATA.
    r.size = capacity;
    r.rc = ReadRegistryValue(HKEY_LOCAL_MACHINE, path, name, &r.type, r.data.data(), &r.size, options);
    return r;
  }
};

}  // namespace

TEST_F(RegistryHelpersTest, PlainValuesComeBackTyped) {
  setText(u"Version", u"1");
  const DWORD dword = 0x01020304;
  setRawW(u"Build", REG_DWORD, &dword, 4);
  setText(u"Dir", u"%ProgramFiles%\\Norvex", REG_EXPAND_SZ);
  const BYTE blob[] = {0, 1, 2, 0xFF};
  setRawW(u"Blob", REG_BINARY, blob, sizeof blob);

  auto r = read(u"Version", 260);
  EXPECT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_SZ);
  // One character plus a terminator, two bytes each: 4.
  EXPECT_EQ(r.size, 4u);
  EXPECT_EQ(r.text(), std::u16string(u"1\0", 2));

  r = read(u"Build", 4);
  EXPECT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_DWORD);
  EXPECT_EQ(r.size, 4u);
  DWORD back = 0;
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, dword);

  // REG_EXPAND_SZ is handed over as the ANSI API gives it: narrow and unexpanded.
  r = read(u"Dir", 260);
  EXPECT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_EXPAND_SZ);
  // 21 characters plus the narrow terminator give 22 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data()), r.size),
            std::string("%ProgramFiles%\\Norvex", 22));

  r = read(u"Blob", 16);
  EXPECT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_BINARY);
  ASSERT_EQ(r.size, 4u);
  EXPECT_EQ(std::memcmp(r.data.data(), blob, 4), 0);
}

TEST_F(RegistryHelpersTest, AnsiTextBecomesUtf16ThroughTheCodePage) {
  // Code page 1252 holds é and €, not 中: the ANSI API turns that one into '?'.
  setText(u"Name", u"Caf\u00E9 \u20AC \u4E2D");
  auto r = read(u"Name", 260);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.text(), std::u16string(u"Caf\u00E9 \u20AC ?\0", 9));
  // Nine code units at two bytes each.
  EXPECT_EQ(r.size, 18u);

  const char16_t multi[] = u"one\0d\u00E9j\u00E0\0\0";
  // sizeof multi counts 11 code units, including the literal's implicit terminator. Subtracting 2
  // leaves 20 bytes, ending in the list's two terminators.
  setRawW(u"List", REG_MULTI_SZ, multi, sizeof multi - 2);
  r = read(u"List", 260);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_MULTI_SZ);
  EXPECT_EQ(r.text(), std::u16string(multi, 10));
  EXPECT_EQ(r.size, 20u);
}

TEST_F(RegistryHelpersTest, TextOnAnotherCodePageMachine) {
  // From here on in this test, conversions use code page 1251 instead of the default profile's
  // page.
  auto profile = nx::machine::profile();
  profile.ansiCodePage = 1251;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), profile));
  // The key path goes through the code page as well: a Cyrillic name survives on 1251.
  const DWORD one = 1;
  ASSERT_EQ(WriteRegistryDword(u"SOFTWARE\\\u0422\u0435\u0441\u0442", u"\u0424", &one, 0),
            ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\u0422\u0435\u0441\u0442", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD value = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"\u0424", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  RegCloseKey(key);

  // Six Cyrillic letters plus a terminator come back as 7 code units.
  setText(u"Name", u"\u041F\u0440\u0438\u0432\u0435\u0442");
  const auto r = read(u"Name", 260);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.text(), std::u16string(u"\u041F\u0440\u0438\u0432\u0435\u0442\0", 7));
}

TEST_F(RegistryHelpersTest, ShortBuffersReportTheUtf16SizeNeeded) {
  setText(u"Long", u"0123456789");
  // Eleven code units need 22 bytes. The capacity of 12 is too small, and the buffer is zeroed
  // rather than left at 0xCC.
  auto r = read(u"Long", 12);
  EXPECT_EQ(r.rc, ERROR_MORE_DATA);
  EXPECT_EQ(r.size, 22u);
  EXPECT_EQ(r.data, std::vector<BYTE>(12, 0));  // nothing half-written

  // The ANSI text fits (11 bytes) but its UTF-16 form does not.
  r = read(u"Long", 16);
  EXPECT_EQ(r.rc, ERROR_MORE_DATA);
  EXPECT_EQ(r.size, 22u);

  const char16_t multi[] = u"abc\0def\0\0";
  setRawW(u"List", REG_MULTI_SZ, multi, sizeof multi - 2);
  // The list is 9 code units, or 18 bytes. A capacity of 10 fails and is zeroed the same way.
  r = read(u"List", 10);
  EXPECT_EQ(r.rc, ERROR_MORE_DATA);
  EXPECT_EQ(r.size, 18u);
  EXPECT_EQ(r.data, std::vector<BYTE>(10, 0));

  // A null buffer asks for the size.
  DWORD type = 0, size = 0;
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, u"Long", &type, nullptr, &size, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(type, REG_SZ);
}

TEST_F(RegistryHelpersTest, StoredTextWithoutTerminatorsIsReadSafely) {
  // Raw bytes as another program may have stored them: no terminator at all.
  setRawA("Bare", REG_SZ, "abc", 3);
  auto r = read(u"Bare", 260);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.text(), std::u16string(u"abc\0", 4));

  // Both missing terminators are added, one after "cd" and the list's closing one.
  setRawA("BareList", REG_MULTI_SZ, "ab\0cd", 5);
  r = read(u"BareList", 260);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.text(), std::u16string(u"ab\0cd\0\0", 7));

  // A zero-length REG_SZ reads back with size 0 and no terminator added.
  setRawA("Empty", REG_SZ, "", 0);
  r = read(u"Empty", 260);
  EXPECT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.size, 0u);
}

TEST_F(RegistryHelpersTest, KeysAndValuesAreFoundTheWindowsWay) {
  // An empty value name sets the key's default value.
  setText(u"", u"default");
  const DWORD v = 7;
  setRawW(u"Seven", REG_DWORD, &v, 4);

  // Null and empty value names read the default value.
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
    const auto r = read(name, 260);
    EXPECT_EQ(r.rc, ERROR_SUCCESS);
    EXPECT_EQ(r.text(), std::u16string(u"default\0", 8));
  }
  // Null and empty paths open the root itself.
  HKEY key = nullptr;
  // With kKey opened first, the null and empty paths read from that key itself.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const char16_t* path : {static_cast<const char16_t*>(nullptr), u""}) {
    DWORD value = 0, size = 4, type = 0;
    EXPECT_EQ(ReadRegistryValue(key, path, u"Seven", &type, reinterpret_cast<BYTE*>(&value), &size, 0),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
  }
  RegCloseKey(key);

  EXPECT_EQ(read(u"Missing", 16).rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read(u"Seven", 16, 0, u"SOFTWARE\\Norvex\\Nowhere").rc, ERROR_FILE_NOT_FOUND);
  // A protected read reports a missing key the same way as a plain read.
  EXPECT_EQ(read(u"Seven", 16, REGOPT_PROTECTED, u"SOFTWARE\\Norvex\\Nowhere").rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryHelpersTest, PlainWriteCreatesTheWholePath) {
  const DWORD value = 0x20;
  // Neither "us" nor "en" exists beforehand, so the write creates both.
  ASSERT_EQ(WriteRegistryDword(u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\us\\en", u"1234", &value, 0),
            ERROR_SUCCESS);
  auto r = read(u"1234", 4, 0, u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\us\\en");
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_DWORD);
  DWORD back = 0;
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, 0x20u);

  // Overwriting an existing value.
  const DWORD next = 0;
  // A second write to the same name replaces the value.
  ASSERT_EQ(WriteRegistryDword(u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\us\\en", u"1234", &next, 0),
            ERROR_SUCCESS);
  r = read(u"1234", 4, 0, u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\us\\en");
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, 0u);
}

TEST_F(RegistryHelpersTest, MissingArgumentsChangeNothing) {
  // A null value pointer fails before anything is created, so the key checked below must not
  // exist.
  EXPECT_EQ(WriteRegistryDword(u"SOFTWARE\\Norvex\\Fresh", u"v", nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WriteRegistryDword(u"SOFTWARE\\Norvex\\Fresh", u"v", nullptr, REGOPT_PROTECTED),
            ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Fresh", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);

  const DWORD one = 1;
  ASSERT_EQ(WriteRegistryDword(kKey, u"Enabled", &one, REGOPT_PROTECTED), ERROR_SUCCESS);
  // With REGOPT_PROTECTED, all three outputs null is rejected, while the type pointer alone is
  // accepted.
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, u"Enabled", nullptr, nullptr, nullptr,
                              REGOPT_PROTECTED),
            ERROR_INVALID_PARAMETER);
  // The type alone may be asked for.
  DWORD type = 0;
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, u"Enabled", &type, nullptr, nullptr,
                              REGOPT_PROTECTED),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
}

TEST_F(RegistryHelpersTest, ProtectedValueRoundTripsAndMatchesTheGoldenRecord) {
  const DWORD one = 1;
  // A protected write stores a record. The protected read returns the payload under its recorded
  // type.
  ASSERT_EQ(WriteRegistryDword(u"Software\\Norvex\\VidazivoZavade", u"Enabled", &one, REGOPT_PROTECTED),
            ERROR_SUCCESS);

  auto r = read(u"Enabled", 4, REGOPT_PROTECTED, u"Software\\Norvex\\VidazivoZavade");
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_DWORD);
  EXPECT_EQ(r.size, 4u);
  DWORD back = 0;
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, 1u);

  // Without the protected flag the stored record itself comes back.
  r = read(u"Enabled", 64, 0, u"Software\\Norvex\\VidazivoZavade");
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_BINARY);
  // 32 header bytes plus the 4-byte DWORD.
  ASSERT_EQ(r.size, 36u);
  EXPECT_TRUE(std::equal(kRecordOf1.begin(), kRecordOf1.end(), r.data.begin()));

  // Too small a buffer for the payload.
  r = read(u"Enabled", 2, REGOPT_PROTECTED, u"Software\\Norvex\\VidazivoZavade");
  EXPECT_EQ(r.rc, ERROR_MORE_DATA);
  // The size reported is the payload's 4 bytes, not the record's 36.
  EXPECT_EQ(r.size, 4u);
}

TEST_F(RegistryHelpersTest, TamperedOrForeignProtectedValuesAreInvalidData) {
  // Flips bit 4 of each byte in turn, so every position must be rejected.
  for (std::size_t at = 0; at < kRecordOf1.size(); ++at) {
    auto record = kRecordOf1;
    record[at] ^= 0x10;
    setRawA("Enabled", REG_BINARY, record.data(), 36);
    EXPECT_EQ(read(u"Enabled", 4, REGOPT_PROTECTED).rc, ERROR_INVALID_DATA) << "byte " << at;
  }
  // The right bytes under the wrong type, a plain DWORD, and a short record.
  setRawA("Enabled", REG_NONE, kRecordOf1.data(), 36);
  EXPECT_EQ(read(u"Enabled", 4, REGOPT_PROTECTED).rc, ERROR_INVALID_DATA);
  const DWORD plain = 1;
  setRawA("Enabled", REG_DWORD, &plain, 4);
  EXPECT_EQ(read(u"Enabled", 4, REGOPT_PROTECTED).rc, ERROR_INVALID_DATA);
  // 31 bytes is shorter than the 32-byte header.
  setRawA("Enabled", REG_BINARY, kRecordOf1.data(), 31);
  EXPECT_EQ(read(u"Enabled", 4, REGOPT_PROTECTED).rc, ERROR_INVALID_DATA);
}

TEST_F(RegistryHelpersTest, LargeAndTextProtectedRecordsAreRead) {
  // Larger than the first read's 500 bytes.
  std::vector<BYTE> payload(700);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<BYTE>(i);
  std::vector<BYTE> record(payload.size() + 32);
  // The record is the payload plus 32 header bytes: 700 + 32 = 732.
  ASSERT_EQ(EncodeProtectedRecord(payload.data(), 700, REG_BINARY, record.data(), 732), ERROR_SUCCESS);
  setRawA("Big", REG_BINARY, record.data(), 732);
  auto r = read(u"Big", 1024, REGOPT_PROTECTED);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_BINARY);
  ASSERT_EQ(r.size, 700u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), r.data.begin()));

  // A record typed REG_SZ holds ANSI text and is delivered as UTF-16.
  const char text[] = "caf\xE9";
  // sizeof text includes the terminator, so it is 5 bytes. The record is 37 bytes, and the read
  // yields 5 code units.
  record.assign(sizeof text + 32, 0);
  ASSERT_EQ(EncodeProtectedRecord(reinterpret_cast<const BYTE*>(text), sizeof text, REG_SZ,
                                  record.data(), static_cast<DWORD>(record.size())),
            ERROR_SUCCESS);
  setRawA("Text", REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
  r = read(u"Text", 260, REGOPT_PROTECTED);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_SZ);
  EXPECT_EQ(r.text(), std::u16string(u"caf\u00E9\0", 5));
}

TEST_F(RegistryHelpersTest, ViewFlagsPickTheRegistryView) {
  struct Case {
    DWORD writeOptions;
    bool in32, in64;
  };
  // Per these cases, both view bits together act as the 32-bit view, and 0 writes where the 64-bit
  // read finds the value.
  const Case cases[] = {
      {REGOPT_VIEW_32, true, false},
      {REGOPT_VIEW_64, false, true},
      {0, false, true},  // the tool is a 64-bit program
      {REGOPT_VIEW_32 | REGOPT_VIEW_64, true, false},
      {REGOPT_VIEW_32 | REGOPT_PROTECTED, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A separate path per case (View0, View1, ...) keeps one case's value from satisfying another
    // case's read.
    const std::u16string path = u"SOFTWARE\\Norvex\\View" + std::u16string(1, char16_t(u'0' + n++));
    const DWORD v = 5;
    ASSERT_EQ(WriteRegistryDword(path.c_str(), u"v", &v, c.writeOptions), ERROR_SUCCESS);
    // A protected value must be read with the protected flag, so only that bit is carried into the
    // reads.
    const DWORD readFlags = c.writeOptions & REGOPT_PROTECTED;
    EXPECT_EQ(read(u"v", 4, readFlags | REGOPT_VIEW_32, path.c_str()).rc == ERROR_SUCCESS, c.in32)
        << c.writeOptions;
    EXPECT_EQ(read(u"v", 4, readFlags | REGOPT_VIEW_64, path.c_str()).rc == ERROR_SUCCESS, c.in64)
        << c.writeOptions;
    // Both bits read like the 32-bit bit alone.
    EXPECT_EQ(read(u"v", 4, readFlags | REGOPT_VIEW_32 | REGOPT_VIEW_64, path.c_str()).rc ==
                  ERROR_SUCCESS,
              c.in32)
        << c.writeOptions;
  }
}

TEST_F(RegistryHelpersTest, NamesReachTheRegistryAsTheAnsiCallsSeeThem) {
  // 1252 lacks 中: such a name means the value "?", as it did through the ANSI calls.
  const DWORD nine = 9;
  // Stored under the literal name "?"; reading with 中 maps to that same name.
  setRawW(u"?", REG_DWORD, &nine, 4);
  auto r = read(u"\u4E2D", 4);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  DWORD back = 0;
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, 9u);

  // é is in the page and keeps its identity; so does the key path's.
  const DWORD five = 5;
  ASSERT_EQ(WriteRegistryDword(u"SOFTWARE\\Norvex\\Caf\u00E9\\\u4E2D\u6587", u"caf\u00E9\u4E2D", &five, 0),
            ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Caf\u00E9\\??", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD value = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"caf\u00E9?", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                             &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 5u);
  RegCloseKey(key);
  // Different characters outside the page collapse to the same names: 日本 and 文 reach the value
  // written under 中文 and 中.
  r = read(u"caf\u00E9\u6587", 4, 0, u"SOFTWARE\\Norvex\\Caf\u00E9\\\u65E5\u672C");
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, 5u);

  // The same through the protected format.
  ASSERT_EQ(WriteRegistryDword(kKey, u"\u4E2DFlag", &five, REGOPT_PROTECTED), ERROR_SUCCESS);
  // The protected write's name went through the same mapping, so "?Flag" finds it.
  r = read(u"?Flag", 4, REGOPT_PROTECTED);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, 5u);
}

TEST_F(RegistryHelpersTest, ExpandStringsAreDeliveredInTheCodePage) {
  setText(u"Dir", u"C:\\Caf\u00E9\\\u4E2D", REG_EXPAND_SZ);
  // Nine narrow characters plus a terminator make 10 bytes.
  const std::string ansi("C:\\Caf\xE9\\?", 10);  // with its terminator

  auto r = read(u"Dir", 260);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_EXPAND_SZ);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data()), r.size), ansi);

  // Sizes count the narrow bytes, not the stored UTF-16 ones.
  r = read(u"Dir", 4);
  EXPECT_EQ(r.rc, ERROR_MORE_DATA);
  EXPECT_EQ(r.size, 10u);
  DWORD type = 0, size = 0;
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, u"Dir", &type, nullptr, &size, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, REG_EXPAND_SZ);
}

TEST_F(RegistryHelpersTest, LargeValuesComeWholeOrReportTheirSize) {
  const std::u16string text(1000, u'x');
  // 1000 characters plus a terminator: 2002 bytes.
  setText(u"Text", text);
  std::vector<BYTE> blob(3000);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 7);
  setRawW(u"Blob", REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));

  auto r = read(u"Text", 4096);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.size, 2002u);
  EXPECT_EQ(r.text(), text + u'\0');
  r = read(u"Text", 100);
  EXPECT_EQ(r.rc, ERROR_MORE_DATA);
  EXPECT_EQ(r.size, 2002u);
  // A short buffer comes back zeroed, not partly filled.
  EXPECT_EQ(r.data, std::vector<BYTE>(100, 0));

  r = read(u"Blob", 4096);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  ASSERT_EQ(r.size, 3000u);
  EXPECT_TRUE(std::equal(blob.begin(), blob.end(), r.data.begin()));
  r = read(u"Blob", 100);
  EXPECT_EQ(r.rc, ERROR_MORE_DATA);
  // Binary data also reports its full 3000 bytes when the buffer is short.
  EXPECT_EQ(r.size, 3000u);
}

TEST_F(RegistryHelpersTest, FailedReadsReportNoTypeAndOddTextIsCut) {
  const DWORD one = 1;
  setRawW(u"One", REG_DWORD, &one, 4);
  // A missing value in an existing key reports REG_NONE; a missing key leaves the type.
  auto r = read(u"Missing", 16);
  EXPECT_EQ(r.rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(r.type, static_cast<DWORD>(REG_NONE));
  r = read(u"One", 16, 0, u"SOFTWARE\\Norvex\\Nowhere");
  EXPECT_EQ(r.rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(r.type, 0xFFFFu);

  DWORD type = 0xFFFF;
  BYTE buffer[4] = {};
  // A buffer without a size pointer is rejected, yet the type has already been set to REG_NONE.
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, u"One", &type, buffer, nullptr, 0),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(type, static_cast<DWORD>(REG_NONE));
  // The type alone may be asked for.
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, u"One", &type, nullptr, nullptr, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);

  // Stored UTF-16 with an odd trailing byte: the half character is dropped.
  setRawW(u"Odd", REG_SZ, u"ab\u4100", 5);
  // Five bytes hold 'a', 'b' and half of a third code unit. That half is dropped and a terminator
  // is added.
  r = read(u"Odd", 260);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.text(), std::u16string(u"ab\0", 3));
}

TEST_F(RegistryHelpersTest, DoubleByteCodePageMachine) {
  auto profile = nx::machine::profile();
  // Code page 932 stores these characters as two bytes each.
  profile.ansiCodePage = 932;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), profile));

  // Japanese names survive; é, which 932 lacks, turns into '?' in names and text.
  const DWORD three = 3;
  ASSERT_EQ(WriteRegistryDword(u"SOFTWARE\\\u65E5\u672C", u"\u540D\u00E9", &three, 0), ERROR_SUCCESS);
  // é became '?' when the name was written, so 名? finds the value.
  auto r = read(u"\u540D?", 4, 0, u"SOFTWARE\\\u65E5\u672C");
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  DWORD back = 0;
  std::memcpy(&back, r.data.data(), 4);
  EXPECT_EQ(back, 3u);

  setText(u"Name", u"\u65E5\u672C\u00E9");
  r = read(u"Name", 260);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  EXPECT_EQ(r.text(), std::u16string(u"\u65E5\u672C?\0", 4));
  // Three code units plus a terminator: 8 bytes.
  EXPECT_EQ(r.size, 8u);
  // Six narrow bytes fit in 6, their UTF-16 form needs 8.
  r = read(u"Name", 6);
  EXPECT_EQ(r.rc, ERROR_MORE_DATA);
  EXPECT_EQ(r.size, 8u);

  // REG_EXPAND_SZ comes as the page's two-byte characters.
  setText(u"Dir", u"\u65E5", REG_EXPAND_SZ);
  r = read(u"Dir", 16);
  ASSERT_EQ(r.rc, ERROR_SUCCESS);
  // One two-byte character plus a narrow terminator: 3 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data()), r.size),
            std::string("\x93\xFA\0", 3));
}
