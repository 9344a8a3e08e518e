// Values: the size rules of RegQueryValueEx (wide and ANSI), the ANSI string
// conversions, types, names and enumeration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

// Fixture that opens HKLM\SOFTWARE\Values in SetUp and closes it in TearDown; every helper below
// reads or writes through that one handle, key_.
class RegistryValues : public nx::test::MachineTest {
 protected:
  void SetUp() override {
    // Creating rather than opening lets a fresh machine start without the key; a fatal failure
    // here stops the test before key_ is used.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Values", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override { RegCloseKey(key_); }

  // Stores a wide value whose byte count is two per char16_t, so the caller must put the
  // terminator inside text: u"1\0" of length 2 stores 4 bytes.
  LSTATUS setW(const char16_t* name, DWORD type, const std::u16string& text) {
    return RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * 2));
  }
  // Passes the bytes through the ANSI call unchanged; for string types that call converts them
  // through the machine's ANSI code page before storing.
  LSTATUS setA(const char* name, DWORD type, const std::string& bytes) {
    return RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  }
  // Reads a wide value in two calls: the first passes no buffer and learns the size in bytes, the
  // second fills size / 2 characters, so a stored terminator comes back inside the string.
  std::u16string readW(const char16_t* name, DWORD* type = nullptr) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
    // For the default value "default\0" the first call reports 16 bytes, which gives 8 characters.
    std::u16string out(size / 2, u'\0');
    EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, type, reinterpret_cast<BYTE*>(out.data()),
                               &size),
              ERROR_SUCCESS);
    return out;
  }

  HKEY key_ = nullptr;
};

}  // namespace

// Each row sets the capacity passed in through size and whether a buffer is given, then checks the
// status, the size written back and the type.
TEST_F(RegistryValues, WideQuerySizeRules) {
  const std::u16string text(u"1\0", 2);  // "1" with its terminator: 4 bytes
  ASSERT_EQ(setW(u"Text", REG_SZ, text), ERROR_SUCCESS);
  struct Case {
    const char* what;
    bool withData;
    DWORD capacity;
    LSTATUS rc;
    DWORD sizeOut;
  };
  // The value is 4 bytes, so with a buffer a capacity of 3 or 0 gives ERROR_MORE_DATA and reports
  // 4; with a null buffer the call is a size query that succeeds whatever the capacity.
  const Case cases[] = {
      {"exact", true, 4, ERROR_SUCCESS, 4},
      {"roomy", true, 260, ERROR_SUCCESS, 4},
      {"short", true, 3, ERROR_MORE_DATA, 4},
      {"empty buffer", true, 0, ERROR_MORE_DATA, 4},
      {"size only", false, 0, ERROR_SUCCESS, 4},
      {"size only, any capacity", false, 1, ERROR_SUCCESS, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BYTE buffer[260];
    // Filling with 0xCC makes bytes the call wrote stand apart from leftovers.
    std::memset(buffer, 0xCC, sizeof buffer);
    DWORD size = c.capacity;
    // A placeholder type that the call must overwrite, on success and on ERROR_MORE_DATA alike.
    DWORD type = 99;
    // The lowercase name still finds "Text", because value names compare without regard to case.
    EXPECT_EQ(RegQueryValueExW(key_, u"text", nullptr, &type, c.withData ? buffer : nullptr,
                               &size),
              c.rc);
    EXPECT_EQ(size, c.sizeOut);
    EXPECT_EQ(type, REG_SZ);  // reported on 234 too
    // The buffer contents are only defined when data was requested and the call succeeded; after
    // ERROR_MORE_DATA they are not checked.
    if (c.rc == ERROR_SUCCESS && c.withData) {
      EXPECT_EQ(std::memcmp(buffer, text.data(), 4), 0);
    }
  }
  BYTE buffer[4];
  // A data buffer without a size pointer is refused, since the call has no capacity to check
  // against.
  EXPECT_EQ(RegQueryValueExW(key_, u"Text", nullptr, nullptr, buffer, nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD size = 4;
  // A missing name reports ERROR_FILE_NOT_FOUND even though the buffer and size are valid.
  EXPECT_EQ(RegQueryValueExW(key_, u"Missing", nullptr, nullptr, buffer, &size),
            ERROR_FILE_NOT_FOUND);
  // Asking for nothing at all tells whether the value exists.
  EXPECT_EQ(RegQueryValueExW(key_, u"Text", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

// Covers the fixed-size types, a zero-length binary value, the rule for null data, and that a null
// name and an empty name reach the same default value.
TEST_F(RegistryValues, TypesBytesAndTheDefaultValue) {
  const DWORD dword = 0x12345678;
  const ULONGLONG qword = 0x1122334455667788ull;
  ASSERT_EQ(RegSetValueExW(key_, u"D", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key_, u"Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&qword), 8),
            ERROR_SUCCESS);
  // Null data is accepted with length 0 and gives an empty value; the next line shows the same
  // null pointer with length 4 is refused.
  ASSERT_EQ(RegSetValueExW(key_, u"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key_, u"Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  // A null name writes the key's default value.
  ASSERT_EQ(setW(nullptr, REG_SZ, std::u16string(u"default\0", 8)), ERROR_SUCCESS);

  DWORD type = 0, d = 0, size = 4;
  // Querying "d" shows the lookup ignores case for "D"; the capacity of 4 exactly fits the DWORD.
  ASSERT_EQ(RegQueryValueExW(key_, u"d", nullptr, &type, reinterpret_cast<BYTE*>(&d), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(d, dword);
  ULONGLONG q = 0;
  size = 8;
  ASSERT_EQ(RegQueryValueExW(key_, u"Q", nullptr, &type, reinterpret_cast<BYTE*>(&q), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_QWORD);
  EXPECT_EQ(q, qword);
  // The capacity is 10 but the value is empty, so size comes back 0 and nothing is copied.
  size = 10;
  ASSERT_EQ(RegQueryValueExW(key_, u"Empty", nullptr, &type, reinterpret_cast<BYTE*>(&q), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 0u);
  // Null and empty names are the same default value.
  EXPECT_EQ(readW(u""), std::u16string(u"default\0", 8));
  // Deleting through the empty name removes the value written through the null name; the null-name
  // query after it then fails.
  EXPECT_EQ(RegDeleteValueW(key_, u""), ERROR_SUCCESS);
  size = 0;
  EXPECT_EQ(RegQueryValueExW(key_, nullptr, nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  // Deleting a value that does not exist fails instead of reporting success.
  EXPECT_EQ(RegDeleteValueW(key_, u"Missing"), ERROR_FILE_NOT_FOUND);
}

// "MIXEDCASE" matches the existing "MixedCase" without regard to case, so one value remains, under
// its first spelling, with the new DWORD type and data.
TEST_F(RegistryValues, OverwritingKeepsTheNameAndReplacesTypeAndData) {
  ASSERT_EQ(setW(u"MixedCase", REG_SZ, std::u16string(u"old\0", 4)), ERROR_SUCCESS);
  const DWORD v = 3;
  ASSERT_EQ(RegSetValueExW(key_, u"MIXEDCASE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            ERROR_SUCCESS);
  char16_t name[32];
  DWORD nameLen = 32, type = 0, data = 0, size = 4;
  // Index 0 is the only value; nameLen comes back as the character count without the terminator, 9
  // here, and builds the string below.
  ASSERT_EQ(RegEnumValueW(key_, 0, name, &nameLen, nullptr, &type,
                          reinterpret_cast<BYTE*>(&data), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, nameLen), u"MixedCase");
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data, 3u);
  // nameLen is in-out and was overwritten by the last call, so it is reset to the buffer size.
  nameLen = 32;
  // Index 1 is already past the end, which proves the second write replaced the value and did not
  // add one.
  EXPECT_EQ(RegEnumValueW(key_, 1, name, &nameLen, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

// Three values written out of alphabetical order must enumerate in the order written; the tail
// checks short name and data buffers.
TEST_F(RegistryValues, EnumerationFollowsCreationOrderAndReportsShortBuffers) {
  for (const char16_t* n : {u"zeta", u"Alpha", u"mid"})
    ASSERT_EQ(setW(n, REG_SZ, std::u16string(u"0123456789\0", 11)), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  // Enumerates by rising index until ERROR_NO_MORE_ITEMS; any other failure stops the test.
  for (DWORD i = 0;; ++i) {
    char16_t name[16];
    // Reset on each pass because the call overwrites len with the name length.
    DWORD len = 16;
    const LSTATUS rc = RegEnumValueW(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, len);
  }
  // Creation order, neither sorted nor grouped by case.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));

  char16_t name[16];
  DWORD len = 4;  // "zeta" needs 5 with its terminator
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &len, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  BYTE data[8];
  DWORD size = sizeof data;
  len = 16;
  // The name fits now, but the data is 11 characters, 22 bytes, against an 8-byte buffer, so the
  // call reports ERROR_MORE_DATA and the 22 bytes it needs.
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &len, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);
}

// ANSI writes and reads convert through code page 1252 here: string data and names convert,
// multi-strings and expandable strings convert whole, binary data is left alone.
TEST_F(RegistryValues, AnsiCallsConvertStringsThroughTheAnsiCodePage) {
  // "Café" in code page 1252 is stored as UTF-16, as the wide call would store it.
  ASSERT_EQ(setA("Name", REG_SZ, std::string("Caf\xE9\0", 5)), ERROR_SUCCESS);
  DWORD type = 0;
  // The 5 ANSI bytes become 5 UTF-16 characters, 10 bytes in store.
  EXPECT_EQ(readW(u"Name", &type), std::u16string(u"Caf\u00E9\0", 5));
  EXPECT_EQ(type, REG_SZ);

  struct Case {
    const char* what;
    bool withData;
    DWORD capacity;
    LSTATUS rc;
    DWORD sizeOut;
  };
  // The ANSI query reports the size after converting back, 5 bytes rather than the 10 stored, so a
  // capacity of 4 is short.
  const Case cases[] = {
      {"exact", true, 5, ERROR_SUCCESS, 5},
      {"short", true, 4, ERROR_MORE_DATA, 5},
      {"size only", false, 0, ERROR_SUCCESS, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[16] = {};
    DWORD size = c.capacity;
    // The lowercase "name" shows that ANSI lookups also ignore case.
    EXPECT_EQ(RegQueryValueExA(key_, "name", nullptr, &type,
                               c.withData ? reinterpret_cast<BYTE*>(buffer) : nullptr, &size),
              c.rc);
    EXPECT_EQ(size, c.sizeOut);
    EXPECT_EQ(type, REG_SZ);
    if (c.rc == ERROR_SUCCESS && c.withData) {
      EXPECT_EQ(std::string(buffer, 5), std::string("Caf\xE9\0", 5));
    }
  }

  // A character the code page lacks comes out as '?'.
  ASSERT_EQ(setW(u"Cyrillic", REG_SZ, std::u16string(u"\u0416a\0", 3)), ERROR_SUCCESS);
  char buffer[8] = {};
  DWORD size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExA(key_, "Cyrillic", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                             &size),
            ERROR_SUCCESS);
  // size comes back 3: '?', 'a' and the terminator, one byte each.
  EXPECT_EQ(std::string(buffer, size), std::string("?a\0", 3));

  // Multi-strings and expandable strings convert as a whole, embedded terminators too.
  const std::string multi("\xE9t\xE9\0hiver\0\0", 12);
  // The 12 bytes are "été", its terminator, "hiver", its terminator and the list's closing
  // terminator; each becomes one UTF-16 character.
  ASSERT_EQ(setA("Multi", REG_MULTI_SZ, multi), ERROR_SUCCESS);
  EXPECT_EQ(readW(u"Multi", &type), std::u16string(u"\u00E9t\u00E9\0hiver\0\0", 12));
  EXPECT_EQ(type, REG_MULTI_SZ);
  char multiOut[16] = {};
  size = sizeof multiOut;
  ASSERT_EQ(RegQueryValueExA(key_, "Multi", nullptr, nullptr, reinterpret_cast<BYTE*>(multiOut),
                             &size),
            ERROR_SUCCESS);
  // Converting back yields the same 12 bytes, so the embedded terminators survive both directions.
  EXPECT_EQ(std::string(multiOut, size), multi);
  ASSERT_EQ(setA("Expand", REG_EXPAND_SZ, std::string("%WINDIR%\\\xE9\0", 11)), ERROR_SUCCESS);
  EXPECT_EQ(readW(u"Expand", &type), std::u16string(u"%WINDIR%\\\u00E9\0", 11));

  // Non-string data passes through untouched, bytes above 0x7F included.
  ASSERT_EQ(setA("Raw", REG_BINARY, std::string("\xE9\x80\0\xFF", 4)), ERROR_SUCCESS);
  BYTE raw[4];
  size = 4;
  ASSERT_EQ(RegQueryValueExA(key_, "Raw", nullptr, &type, raw, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 4), std::string("\xE9\x80\0\xFF", 4));

  // Names convert too: the ANSI name "Größe" is the wide name "GRÖßE" without regard to case.
  ASSERT_EQ(setA("Gr\xF6\xDF" "e", REG_SZ, std::string("x\0", 2)), ERROR_SUCCESS);
  EXPECT_EQ(readW(u"gR\u00D6\u00DFE"), std::u16string(u"x\0", 2));
}

// Switching the machine profile to code page 1251 changes how later ANSI calls on the already open
// key map bytes.
TEST_F(RegistryValues, AnsiCallsFollowTheMachinesCodePage) {
  auto profile = nx::machine::profile();
  profile.ansiCodePage = 1251;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), profile));
  ASSERT_EQ(setA("Word", REG_SZ, std::string("\xC6\0", 2)), ERROR_SUCCESS);  // Ж in 1251
  EXPECT_EQ(readW(u"Word"), std::u16string(u"\u0416\0", 2));
  char buffer[4] = {};
  DWORD size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExA(key_, "Word", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                             &size),
            ERROR_SUCCESS);
  // Converting back through 1251 returns the single original byte and its terminator.
  EXPECT_EQ(std::string(buffer, size), std::string("\xC6\0", 2));
}

TEST_F(RegistryValues, AnsiNamesTakeTheConverterOnAPageThatMovesAscii) {
  // Code page 500 (EBCDIC) keeps 'A' at 0xC1: even plain ASCII bytes must go through it.
  auto profile = nx::machine::profile();
  profile.ansiCodePage = 500;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), profile));
  // Under this page the ANSI name 0xC1 is stored as the wide name "A".
  ASSERT_EQ(setA("\xC1", REG_DWORD, std::string("\x01\0\0\0", 4)), ERROR_SUCCESS);
  DWORD size = 0;
  // The wide query finds the value under "A" and reports its 4 bytes.
  EXPECT_EQ(RegQueryValueExW(key_, u"A", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  // The ANSI byte 'A' converts through page 500 to a name other than "A", so the same-looking name
  // is not found.
  EXPECT_EQ(RegQueryValueExA(key_, "A", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

// ANSI key paths convert like value names, so the key created here is the one the wide calls open,
// and ANSI deletes of keys and values ignore case.
TEST_F(RegistryValues, AnsiKeyCallsReachTheSameKeys) {
  HKEY k = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Caf\xE9\\Sub", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  // The wide path in other casing, with É for é, opens the key that the ANSI path created.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\CAF\u00C9\\sub", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  RegCloseKey(k);
  // A path that starts with a backslash is refused with ERROR_BAD_PATHNAME.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE", 0, nullptr, 0, KEY_READ, nullptr,
                            &k, nullptr),
            ERROR_BAD_PATHNAME);
  // Deleting with different casing removes the same leaf key; the open after it confirms it is
  // gone.
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\caf\xE9\\SUB"), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Caf\xE9\\Sub", 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(setA("v", REG_DWORD, std::string("\1\0\0\0", 4)), ERROR_SUCCESS);
  // The second delete of the same value fails, so the first one really removed it.
  EXPECT_EQ(RegDeleteValueA(key_, "V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key_, "V"), ERROR_FILE_NOT_FOUND);
}
