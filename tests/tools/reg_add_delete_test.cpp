/*
 * Runs reg add and reg delete through the reg helper against the fixture's machine, then reads the
 * stored registry back with storedValue and storedKeyExists instead of trusting reg's own output.
 * Most tests are tables of cases. Add tests check the stored type and bytes for each command-line
 * data form. Failure tests check the exact error text and compare a registrySnapshot taken before
 * and after, so nothing changes. Overwrite and delete questions are answered through reg's second
 * argument, which is its standard input, and input that is empty or unrecognised counts as No.
 */
#include <gtest/gtest.h>

#include "RegToolHelpers.h"
#include "TempMachine.h"
#include "nxwin/text.h"

using nx::test::reg;
using nx::test::registrySnapshot;
using nx::test::storedKeyExists;
using nx::test::storedValue;
using nx::tools::utf16Bytes;
using namespace std::string_literals;

namespace {

using RegAddTest = nx::test::MachineTest;
using RegDeleteTest = nx::test::MachineTest;

// Exact standard output of a successful add or delete, trailing newline included; tests compare
// against it whole rather than searching in it.
const std::string kSuccess = "The operation completed successfully.\n";

TEST_F(RegAddTest, StoresEachTypeFromItsCommandLineForm) {
  // One add: the switches appended after /v, the type storedValue must report, and the exact
  // stored bytes.
  struct Case {
    std::vector<std::string> typeAndData;
    DWORD type;
    std::vector<BYTE> data;
  };
  // Numbers are stored little-endian, so "0x1F" gives {0x1F,0,0,0}. A QWORD "-2" wraps to two's
  // complement, FE then seven FF, while DWORD "-1" is rejected in the failure table. Multi-string
  // data is built with an explicit length because a u16string made from a bare literal would stop
  // at its first NUL.
  const Case cases[] = {
      {{"/d", "plain"}, REG_SZ, utf16Bytes(u"plain", true)},
      {{"/d", "caf\xc3\xa9"}, REG_SZ, utf16Bytes(u"caf\u00e9", true)},
      {{}, REG_SZ, utf16Bytes(u"", true)},
      {{"/t", "reg_expand_sz", "/d", "%TEMP%\\x"}, REG_EXPAND_SZ, utf16Bytes(u"%TEMP%\\x", true)},
      {{"/t", "REG_MULTI_SZ", "/d", "one\\0two"},
       REG_MULTI_SZ,
       utf16Bytes(std::u16string(u"one\0two\0", 8), true)},
      {{"/t", "REG_MULTI_SZ", "/s", ",", "/d", "a,b,c"},
       REG_MULTI_SZ,
       utf16Bytes(std::u16string(u"a\0b\0c\0", 6), true)},
      {{"/t", "REG_DWORD", "/d", "10"}, REG_DWORD, {10, 0, 0, 0}},
      {{"/t", "REG_DWORD", "/d", "0x1F"}, REG_DWORD, {0x1F, 0, 0, 0}},
      {{"/t", "REG_DWORD", "/d", "4294967295"}, REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{"/t", "REG_DWORD_LITTLE_ENDIAN", "/d", "0x01020304"}, REG_DWORD, {4, 3, 2, 1}},
      // The big-endian type keeps its number, but in the machine's byte order.
      {{"/t", "REG_DWORD_BIG_ENDIAN", "/d", "0x01020304"}, REG_DWORD_BIG_ENDIAN, {4, 3, 2, 1}},
      {{"/t", "REG_QWORD", "/d", "0x0102030405060708"}, REG_QWORD, {8, 7, 6, 5, 4, 3, 2, 1}},
      {{"/t", "REG_QWORD", "/d", "18446744073709551615"}, REG_QWORD, std::vector<BYTE>(8, 0xFF)},
      {{"/t", "REG_QWORD", "/d", "-1"}, REG_QWORD, std::vector<BYTE>(8, 0xFF)},
      {{"/t", "REG_QWORD", "/d", "-2"}, REG_QWORD, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{"/t", "REG_QWORD"}, REG_QWORD, std::vector<BYTE>(8, 0)},
      {{"/t", "REG_BINARY", "/d", "00aBfF"}, REG_BINARY, {0x00, 0xAB, 0xFF}},
      // An odd number of digits pads the first byte.
      {{"/t", "REG_BINARY", "/d", "DeAdBeEf0DD"}, REG_BINARY, {0x0D, 0xEA, 0xDB, 0xEE, 0xF0, 0xDD}},
      {{"/t", "REG_BINARY"}, REG_BINARY, {}},
      // REG_NONE data is text, as reg.exe stores it.
      {{"/t", "REG_NONE", "/d", "deadbeef"}, REG_NONE, utf16Bytes(u"deadbeef", true)},
      {{"/t", "REG_NONE"}, REG_NONE, {0, 0}},
      {{"/t", "REG_EXPAND_SZ"}, REG_EXPAND_SZ, {0, 0}},
      {{"/t", "REG_MULTI_SZ"}, REG_MULTI_SZ, {0, 0}},
      // A trailing separator ends the list; a lone one is one empty string.
      {{"/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#"}, REG_MULTI_SZ, utf16Bytes(u"a\0"s, true)},
      {{"/t", "REG_MULTI_SZ", "/d", "\\0"}, REG_MULTI_SZ, {0, 0, 0, 0}},
  };
  // Each case writes its own name, v0, v1 and so on, under one key; reusing a name without /f
  // would hit the overwrite question and fail.
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "v" + std::to_string(n++);
    std::vector<std::string> args = {"add", "HKCU\\Software\\Add", "/v", name};
    args.insert(args.end(), c.typeAndData.begin(), c.typeAndData.end());
    const auto r = reg(args);
    ASSERT_EQ(r.rc, 0) << name << r.err;
    EXPECT_EQ(r.out, kSuccess);
    // Names here are ASCII, so converting them from UTF-8 gives the same characters in UTF-16.
    const auto v = storedValue(HKEY_CURRENT_USER, u"Software\\Add", nx::text::fromUtf8(name));
    EXPECT_EQ(v.type, c.type) << name;
    EXPECT_EQ(v.data, c.data) << name;
  }
}

// "SOFTWARE\New\k\k..." with `n` components.
std::string levels(std::size_t n) {
  // The loop adds one "\k" for each i from 2 up to n-1, so levels(3) is "SOFTWARE\New\k" and any n
  // of 2 or less gives just "SOFTWARE\New".
  std::string path = "SOFTWARE\\New";
  for (std::size_t i = 2; i < n; ++i) path += "\\k";
  return path;
}

TEST_F(RegAddTest, BadCommandLinesFailAndChangeNothing) {
  // Creates existing data first, so the snapshot compares against a registry that already holds a
  // value under SOFTWARE.
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Old", "/v", "v", "/d", "1"}).rc, 0);
  const std::string syntax = "ERROR: Invalid syntax.\nType \"REG ADD /?\" for usage.\n";
  const std::string keyName = "ERROR: Invalid key name.\nType \"REG ADD /?\" for usage.\n";
  const std::string k = "HKLM\\SOFTWARE\\New";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each limit sits one step past an accepted value. DWORD 4294967296 and QWORD
  // 18446744073709551616 are one over the maximum. A 256-character component, 513 levels and a
  // 16384-character value name are one over the 255, 512 and 16383 accepted in the next test. A
  // doubled backslash makes an empty component. Only the long value name uses its own message.
  const Case cases[] = {
      {{"add"}, syntax},
      {{"add", k, "/v"}, syntax},
      {{"add", k, "/v", "a", "/ve"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_FOO"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_LINK"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_DWORD", "/d", "-1"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_DWORD", "/d", "12abc"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_DWORD", "/d", "0x"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_QWORD", "/d", "18446744073709551616"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_DWORD"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_DWORD_BIG_ENDIAN"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_QWORD", "/d", "-0x1"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_QWORD", "/d", "-"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_BINARY", "/d", "zz"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_MULTI_SZ", "/d", "\\0a"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "#a"}, syntax},
      {{"add", k, "/v", "a", "/t", "REG_MULTI_SZ", "/s", ",,", "/d", "a,,b"}, syntax},
      {{"add", k, "/v", "a", "/f", "/f"}, syntax},
      {{"add", k, "/v", "a", "/q"}, syntax},
      {{"add", k, "extra"}, syntax},
      {{"add", "HKLM"}, keyName},
      {{"add", "HKXX\\Software\\New"}, keyName},
      {{"add", "HKLM\\SOFTWARE\\New\\\\Deeper"}, keyName},
      {{"add", "HKLM\\SOFTWARE\\New\\" + std::string(256, 'k')}, keyName},
      {{"add", "HKLM\\" + levels(513)}, keyName},
      {{"add", "HKLM\\" + levels(8000)}, keyName},
      {{"add", k, "/v", std::string(16384, 'v'), "/d", "x"},
       std::string(nx::tools::kValueNameTooLong) + "\n"},
  };
  // A single snapshot spans every case, so a case that failed but still wrote part of its key or
  // value would show up in the final comparison.
  const auto before = registrySnapshot();
  for (const auto& c : cases) {
    const auto r = reg(c.args);
    // The last argument labels each failure, because many cases share their first arguments.
    const std::string what = c.args.back();
    EXPECT_EQ(r.rc, 1) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
  }
  EXPECT_TRUE(registrySnapshot() == before);
  // Checked on its own because most cases target this key, and its absence is the plainest sign
  // that nothing was created.
  EXPECT_FALSE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New"));
}

// The accepted side of the limits in the previous test: exactly 512 levels, a 16383-character
// value name and a 255-character key component all succeed.
TEST_F(RegAddTest, NamesAndDepthAtWindowsLimitsAreAccepted) {
  const std::string name(16383, 'v');
  ASSERT_EQ(reg({"add", "HKLM\\" + levels(512), "/v", name, "/d", "x"}).out, kSuccess);
  std::u16string deepest = u"SOFTWARE\\New";
  // Builds the same path as levels(512) in UTF-16, with the same loop bounds, to look up the
  // deepest key.
  for (int i = 2; i < 512; ++i) deepest += u"\\k";
  // Widening each byte to a char16_t is correct here only because the name is all ASCII.
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, deepest, std::u16string(name.begin(), name.end())).type,
            static_cast<DWORD>(REG_SZ));
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\" + std::string(255, 'k')}).out, kSuccess);
  EXPECT_TRUE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\" + std::u16string(255, u'k')));
}

// A name with an unpaired surrogate travels as WTF-8 on the command line and the console.
TEST_F(RegAddTest, UnpairedSurrogatesInNamesSurviveAddAndQuery) {
  // The two names differ only in their last code unit, so both must be stored as separate values;
  // if the conversion merged them, the second add would hit the first.
  const std::string low0 = "n\xED\xB0\x80", low1 = "n\xED\xB0\x81";  // n\uDC00, n\uDC01
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\S\xED\xA0\x80", "/v", low0, "/d", "first"}).rc, 0);
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\S\xED\xA0\x80", "/v", low1, "/d", "second"}).rc, 0);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\S\xD800", u"n\xDC00").data,
            nx::tools::utf16Bytes(u"first", true));
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\S\xD800", u"n\xDC01").data,
            nx::tools::utf16Bytes(u"second", true));
  const auto listed = reg({"query", "HKLM\\SOFTWARE\\S\xED\xA0\x80"});
  // query must write each name back in the same WTF-8 bytes it received, so the listing matches
  // the command-line strings byte for byte.
  EXPECT_EQ(listed.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\S\xED\xA0\x80\n"
                        "    " + low0 + "    REG_SZ    first\n"
                        "    " + low1 + "    REG_SZ    second\n\n");
}

TEST_F(RegAddTest, WithoutAValueNameTheDefaultValueIsSet) {
  const std::u16string key = u"Software\\Def";
  // An empty value name selects the key's default value.
  const auto def = [&] { return storedValue(HKEY_CURRENT_USER, key, u""); };

  // A bare add leaves the new key with an empty REG_SZ default value.
  ASSERT_EQ(reg({"add", "HKCU\\Software\\Def"}).out, kSuccess);
  EXPECT_EQ(def().type, REG_SZ);
  EXPECT_EQ(def().data, (std::vector<BYTE>{0, 0}));

  // On an existing key, with or without /f, other values and subkeys stay.
  ASSERT_EQ(reg({"add", "HKCU\\Software\\Def\\Sub", "/v", "s", "/d", "1"}).rc, 0);
  ASSERT_EQ(reg({"add", "HKCU\\Software\\Def", "/v", "Other", "/d", "o"}).rc, 0);
  EXPECT_EQ(def().data, (std::vector<BYTE>{0, 0}));  // /v alone leaves the default alone
  // The default value is empty here, so re-adding the bare key, with or without /f, succeeds
  // without asking and keeps the key's other value and subkey.
  for (const auto& args : {std::vector<std::string>{"add", "HKCU\\Software\\Def"},
                           std::vector<std::string>{"add", "HKCU\\Software\\Def", "/f"}}) {
    const auto r = reg(args);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, kSuccess);
  }
  EXPECT_EQ(storedValue(HKEY_CURRENT_USER, key, u"Other").data, utf16Bytes(u"o", true));
  EXPECT_TRUE(storedKeyExists(HKEY_CURRENT_USER, u"Software\\Def\\Sub"));

  // /d and /t without /v give the default value data and a type.
  ASSERT_EQ(reg({"add", "HKCU\\Software\\Def", "/d", "X", "/f"}).rc, 0);
  EXPECT_EQ(def().data, utf16Bytes(u"X", true));
  ASSERT_EQ(reg({"add", "HKCU\\Software\\Def", "/t", "REG_DWORD", "/d", "5", "/f"}).rc, 0);
  EXPECT_EQ(def().type, REG_DWORD);
  EXPECT_EQ(def().data, (std::vector<BYTE>{5, 0, 0, 0}));

  // Replacing a default value that holds data still asks first.
  const auto r = reg({"add", "HKCU\\Software\\Def"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.starts_with("Value (Default) exists, overwrite(Yes/No)? ")) << r.out;
  EXPECT_EQ(def().type, REG_DWORD);
}

TEST_F(RegAddTest, EveryOperationPrintsItsUsageForEachHelpSwitch) {
  struct Case {
    const char* op;
    const char* help;
    const char* usage;
  };
  // Help switches are accepted with a / or - prefix and in either case, and each one prints usage
  // starting with the operation's own name.
  const Case cases[] = {
      {"add", "/h", "REG ADD KeyName"},       {"add", "/?", "REG ADD KeyName"},
      {"query", "-H", "REG QUERY KeyName"},   {"delete", "-h", "REG DELETE KeyName"},
      {"export", "/H", "REG EXPORT KeyName"}, {"import", "-?", "REG IMPORT FileName"},
  };
  for (const auto& c : cases) {
    const auto r = reg({c.op, c.help});
    EXPECT_EQ(r.rc, 0) << c.op << c.help;
    EXPECT_TRUE(r.out.starts_with(c.usage)) << c.op << c.help << r.out;
  }
}

TEST_F(RegAddTest, OverwritingAsksAndNoAnswerMeansNo) {
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\P", "/v", "Str", "/d", "old"}).rc, 0);
  const auto stored = [] {
    return storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\P", u"Str").data;
  };
  const std::vector<std::string> add = {"add", "HKLM\\SOFTWARE\\P", "/v", "Str", "/d", "new"};

  // Empty input, "n" and an unrecognised word all count as No: each returns 1, prints the question
  // and the cancel message, and leaves "old" stored.
  for (const char* answer : {"", "n\n", "maybe\n"}) {
    const auto r = reg(add, answer);
    EXPECT_EQ(r.rc, 1) << answer;
    EXPECT_TRUE(r.out.starts_with("Value Str exists, overwrite(Yes/No)? ")) << r.out;
    EXPECT_TRUE(r.out.ends_with("The operation was canceled by the user.\n")) << r.out;
    EXPECT_EQ(stored(), utf16Bytes(u"old", true)) << answer;
  }

  // A full "Yes" is accepted as consent and the new data is written.
  auto r = reg(add, "Yes\n");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(stored(), utf16Bytes(u"new", true));

  // The switch is matched without regard to case, and with it the value is replaced silently, so
  // the output is just the success line.
  r = reg({"add", "HKLM\\SOFTWARE\\P", "/v", "Str", "/d", "forced", "/F"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, kSuccess);
  EXPECT_EQ(stored(), utf16Bytes(u"forced", true));

  // A new value needs no consent.
  EXPECT_EQ(reg({"add", "HKLM\\SOFTWARE\\P", "/v", "Other", "/d", "x"}).out, kSuccess);
}

TEST_F(RegAddTest, The32BitViewLandsUnderWow6432Node) {
  // With /reg:32, an HKLM\SOFTWARE path is written under WOW6432Node and the plain 64-bit path is
  // never created; /reg:64 then writes the plain path.
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Vendor\\App", "/v", "x", "/d", "1", "/reg:32"}).rc, 0);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Vendor\\App", u"x").data,
            utf16Bytes(u"1", true));
  EXPECT_FALSE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor"));

  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Vendor\\App", "/v", "x", "/d", "2", "/reg:64"}).rc, 0);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\App", u"x").data,
            utf16Bytes(u"2", true));
}

// Setup: a subtree under D, two named values, and a default value set with /ve.
TEST_F(RegDeleteTest, DeletesKeysValuesAndAllValues) {
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\D\\Sub\\Deep", "/v", "x", "/d", "1"}).rc, 0);
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\D", "/v", "a", "/d", "1"}).rc, 0);
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\D", "/v", "b", "/d", "1"}).rc, 0);
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\D", "/ve", "/d", "1"}).rc, 0);

  auto r = reg({"delete", "HKLM\\SOFTWARE\\D", "/v", "a", "/f"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, kSuccess);
  // storedValue reports type 0xFFFFFFFF for a value that does not exist, and this file uses that
  // to check deletion.
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\D", u"a").type, 0xFFFFFFFFu);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\D", u"b").type, REG_SZ);

  EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\D", "/ve", "/f"}).rc, 0);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\D", u"").type, 0xFFFFFFFFu);

  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\D", "/v", "c", "/d", "1"}).rc, 0);
  // /va removes every value of the key, c included, but leaves its subkeys.
  EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\D", "/va", "/f"}).rc, 0);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\D", u"b").type, 0xFFFFFFFFu);
  EXPECT_EQ(storedValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\D", u"c").type, 0xFFFFFFFFu);
  EXPECT_TRUE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\D\\Sub\\Deep"));

  // Without /f the question comes first; no answer keeps the whole tree.
  r = reg({"delete", "HKLM\\SOFTWARE\\D"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.starts_with(
      "Permanently delete the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\D (Yes/No)? "));
  EXPECT_TRUE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\D\\Sub\\Deep"));

  // A "y" answer confirms, and the whole subtree goes while its parent SOFTWARE stays.
  r = reg({"delete", "HKLM\\SOFTWARE\\D"}, "y\n");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\D"));
  EXPECT_TRUE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE"));
}

TEST_F(RegDeleteTest, MissingTargetsAndBadCommandLinesFailAndChangeNothing) {
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\D", "/v", "a", "/d", "1"}).rc, 0);
  const std::string notFound =
      "ERROR: The system was unable to find the specified registry key or value.\n";
  const std::string syntax = "ERROR: Invalid syntax.\nType \"REG DELETE /?\" for usage.\n";
  const std::string keyName = "ERROR: Invalid key name.\nType \"REG DELETE /?\" for usage.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The /ve case fails because D's default value was never set. Giving both /v and /va is a syntax
  // error, and a trailing backslash leaves an empty key name.
  const Case cases[] = {
      {{"delete", "HKLM\\SOFTWARE\\Missing", "/f"}, notFound},
      {{"delete", "HKLM\\SOFTWARE\\D", "/v", "missing", "/f"}, notFound},
      {{"delete", "HKLM\\SOFTWARE\\D", "/ve", "/f"}, notFound},
      {{"delete", "HKLM\\SOFTWARE\\D", "/v", "a", "/va", "/f"}, syntax},
      {{"delete", "HKLM\\SOFTWARE\\D", "/t", "/f"}, syntax},
      {{"delete", "/f"}, syntax},
      {{"delete", "HKLM", "/f"}, keyName},
      {{"delete", "HKLM\\", "/f"}, keyName},
  };
  const auto before = registrySnapshot();
  for (const auto& c : cases) {
    const auto r = reg(c.args);
    // Cases are labelled by their second argument, the key or switch that differs.
    EXPECT_EQ(r.rc, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  EXPECT_TRUE(registrySnapshot() == before);
}

TEST_F(RegDeleteTest, The32BitViewDeletesOnlyItsOwnKeys) {
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Both", "/v", "x", "/d", "64"}).rc, 0);
  // Sub is written only in the 32-bit view, which creates WOW6432Node\Both; deleting Both with
  // /reg:32 removes only that copy and leaves the 64-bit Both.
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Both\\Sub", "/v", "x", "/d", "32", "/reg:32"}).rc, 0);
  EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\Both", "/f", "/reg:32"}).rc, 0);
  EXPECT_FALSE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Both"));
  EXPECT_TRUE(storedKeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both"));
}

}  // namespace
