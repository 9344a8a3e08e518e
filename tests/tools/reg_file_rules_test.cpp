// How reg import reads .reg files written on Windows: each script is small and shows one
// rule; what it stores and which lines it skips (and names on standard error) are checked.
#include <gtest/gtest.h>

#include "RegToolHelpers.h"
#include "TempMachine.h"
#include "nxwin/text.h"

using nx::test::bytesOf;
using nx::test::reg;
using nx::test::storedKeyExists;
using nx::test::storedValue;
using nx::test::writeBytes;
using nx::tools::regFileBytes;
using nx::tools::utf16Bytes;

namespace {

// The type storedValue reports for an absent value; a Want with this type checks only that the
// value is absent and ignores its data.
constexpr DWORD kMissing = 0xFFFFFFFFu;

struct Want {
  std::u16string name;
  DWORD type;
  std::vector<BYTE> data;
};

// Expects a REG_SZ value whose bytes are the UTF-16 text plus its terminator.
Want sz(std::u16string name, std::u16string_view text) {
  return {std::move(name), REG_SZ, utf16Bytes(text, true)};
}
Want missing(std::u16string name) { return {std::move(name), kMissing, {}}; }

struct Case {
  const char* what;
  std::u16string body;  // after the header and the [HKEY_CURRENT_USER\Software\R] line
  std::vector<Want> want;
  std::vector<std::size_t> skipped;  // lines named on standard error
};

const std::u16string kHeader =
    u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\R]\r\n";
// The first line of a case's body is line 4.

class RegFileRulesTest : public nx::test::MachineTest {
 protected:
  // Files sit beside the machine root, and each case overwrites the same name.
  std::filesystem::path file(const std::string& name) const {
    return machine_.root().parent_path() / name;
  }

  void check(const Case& c, const std::u16string& script) {
    // Clears R so a value from an earlier case can't satisfy a later one; the check also passes
    // when the delete fails only because R does not exist yet.
    ASSERT_EQ(reg({"delete", "HKCU\\Software\\R", "/f"}).rc == 0 ||
                  !storedKeyExists(HKEY_CURRENT_USER, u"Software\\R"),
              true);
    writeBytes(file("case.reg"), regFileBytes(script));
    const auto r = reg({"import", file("case.reg").string()});
    // Import still returns 0 and prints success when it skips lines.
    EXPECT_EQ(r.rc, 0) << c.what << r.err;
    EXPECT_EQ(r.out, "The operation completed successfully.\n") << c.what;
    std::string expectedErr;
    for (std::size_t line : c.skipped) {
      const std::string named = file("case.reg").string() + ", line " + std::to_string(line) + ": ";
      EXPECT_NE(r.err.find(named), std::string::npos) << c.what << " line " << line << r.err;
    }
    // Counting every "the line was skipped" also catches lines skipped that the case did not list;
    // the ++at moves each search past the last match so the loop ends.
    std::size_t reported = 0;
    for (std::size_t at = 0; (at = r.err.find("the line was skipped", at)) != std::string::npos;
         ++at)
      ++reported;
    EXPECT_EQ(reported, c.skipped.size()) << c.what << r.err;
    for (const auto& w : c.want) {
      const auto v = storedValue(HKEY_CURRENT_USER, u"Software\\R", w.name);
      EXPECT_EQ(v.type, w.type) << c.what << ": " << nx::text::toUtf8(w.name);
      // For values expected to be absent, only the type is compared.
      if (w.type != kMissing) {
        EXPECT_EQ(v.data, w.data) << c.what << ": " << nx::text::toUtf8(w.name);
      }
    }
  }
};

TEST_F(RegFileRulesTest, ReadsWhatWindowsReadsAndSkipsTheRest) {
  const Case cases[] = {
      {"comments and blank lines",
       u"; semicolon\r\n   # hash\r\n \t \r\n\"a\"=\"1\"\r\n",
       {sz(u"a", u"1")},
       {}},
      {"a comment ending in a backslash continues nothing",
       u"; note \\\r\n\"a\"=\"1\"\r\n",
       {sz(u"a", u"1")},
       {}},
      {"blanks around =, commas and the backslash",
       u"\"a\" = hex: 01 , 02 ,\\  \r\n   03\r\n@ =\t\"d\"\r\n",
       {{u"a", REG_BINARY, {1, 2, 3}}, sz(u"", u"d")},
       {}},
      {"blank and ; lines inside continued data are skipped",
       u"\"a\"=hex:01,\\\r\n\r\n; note \\\r\n  02\r\n",
       {{u"a", REG_BINARY, {1, 2}}},
       {}},
      {"a # line inside continued data makes the value invalid",
       u"\"a\"=hex:01,\\\r\n# stop\r\n\"b\"=\"2\"\r\n",
       {missing(u"a"), sz(u"b", u"2")},
       {4}},
      {"a backslash at the end of the file keeps the bytes read",
       u"\"a\"=hex:01,02,\\\r\n",
       {{u"a", REG_BINARY, {1, 2}}},
       {}},
      {"the line after a continuation is data even when it looks like a key",
       u"\"a\"=hex:01,\\\r\n[HKEY_CURRENT_USER\\Software\\R\\X]\r\n\"b\"=\"2\"\r\n",
       {missing(u"a"), sz(u"b", u"2")},
       {4}},
      {"dword: takes 1 to 8 hex digits after optional blanks",
       u"\"a\"=dword:1\r\n\"b\"=dword:  0000ffff ; max\r\n\"c\"=dword:123456789\r\n"
       u"\"d\"=dword:\r\n\"e\"=dword:12g\r\n\"f\"=dword:-1\r\n\"g\"=dword:1#x\r\n",
       {{u"a", REG_DWORD, {1, 0, 0, 0}},
        {u"b", REG_DWORD, {0xFF, 0xFF, 0, 0}},
        missing(u"c"),
        missing(u"d"),
        missing(u"e"),
        missing(u"f"),
        missing(u"g")},
       {6, 7, 8, 9, 10}},
      {"strings: escapes, a ; comment after, # or an open quote invalid",
       u"\"a\"=\"x\\\"y\\\\z\" ; note\r\n\"b\"=\"x\"#c\r\n\"c\"=\"open\r\n"
       u"\"d\"=\"C:\\Temp\"\r\n\"e\"=\"\"\r\n",
       {sz(u"a", u"x\"y\\z"), missing(u"b"), missing(u"c"), sz(u"d", u"C:\\Temp"), sz(u"e", u"")},
       {5, 6}},
      {"hex and hex(N) with any type number and empty data",
       u"\"a\"=hex(7):\r\n\"b\"=hex(ffff):01\r\n\"c\"=hex:\r\n\"d\"=hex(2):41,00,00,00 ; text\r\n",
       {{u"a", REG_MULTI_SZ, {}},
        {u"b", 0xFFFF, {1}},
        {u"c", REG_BINARY, {}},
        {u"d", REG_EXPAND_SZ, {0x41, 0, 0, 0}}},
       {}},
      {"malformed hex data drops only its value",
       u"\"a\"=hex:100\r\n\"b\"=hex:01,zz\r\n\"c\"=hex:01,,02\r\n\"d\"=hex:01#c\r\n"
       u"\"e\"=hex(z):01\r\n\"f\"=\"ok\"\r\n",
       {missing(u"a"), missing(u"b"), missing(u"c"), missing(u"d"), missing(u"e"),
        sz(u"f", u"ok")},
       {4, 5, 6, 7, 8}},
      {"values under an unknown key are dropped with it",
       u"[HKEY_NOWHERE\\X]\r\n\"a\"=\"1\"\r\n[HKEY_CURRENT_USER\\Software\\R\r\n\"b\"=\"2\"\r\n"
       u"[HKEY_CURRENT_USER\\Software\\R] ; back\r\n\"c\"=\"3\"\r\n",
       {missing(u"a"), missing(u"b"), sz(u"c", u"3")},
       {4, 6}},
      {"values under a deleted key are dropped",
       u"\"a\"=\"1\"\r\n[-HKEY_CURRENT_USER\\Software\\R\\Sub]\r\n\"b\"=\"2\"\r\n",
       {sz(u"a", u"1"), missing(u"b")},
       {}},
      {"value deletion, with blanks and a comment",
       u"\"a\"=\"1\"\r\n\"a\"=-\r\n\"b\"=\"2\"\r\n\"b\" = - ; gone\r\n@=-\r\n",
       {missing(u"a"), missing(u"b")},
       {}},
      {"stray text and broken names are skipped",
       u"hello\r\n\"a\"=\"1\"\r\n\"b\" \"2\"\r\n\"c=\"3\"\r\n",
       {sz(u"a", u"1"), missing(u"b")},
       {4, 6, 7}},
  };
  for (const auto& c : cases) check(c, kHeader + c.body);
}

TEST_F(RegFileRulesTest, KeyLinesWithBracketsOrBlanks) {
  writeBytes(file("keys.reg"),
             regFileBytes(u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"  [HKEY_CURRENT_USER\\Software\\K[1]]  \r\n\"a\"=\"1\"\r\n"
                          u"[HKEY_CURRENT_USER\\Software\\Trail ]\r\n"
                          u"[ HKEY_CURRENT_USER\\Software\\Lead]\r\n\"b\"=\"2\"\r\n"
                          u"[-HKEY_CURRENT_USER]\r\n"));
  const auto r = reg({"import", file("keys.reg").string()});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(storedValue(HKEY_CURRENT_USER, u"Software\\K[1]", u"a").data, utf16Bytes(u"1", true));
  EXPECT_TRUE(storedKeyExists(HKEY_CURRENT_USER, u"Software\\Trail "));
  EXPECT_NE(r.err.find(", line 6: "), std::string::npos) << r.err;  // blank before the root
  EXPECT_NE(r.err.find(", line 8: "), std::string::npos) << r.err;  // a root cannot go
  // The refused root deletion left HKEY_CURRENT_USER's subkeys in place.
  EXPECT_TRUE(storedKeyExists(HKEY_CURRENT_USER, u"Software"));
}

TEST_F(RegFileRulesTest, HeadersAndEncodingsWindowsAccepts) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  // body holds the UTF-8 form of the text, and ansiBody holds the same text in a single-byte code
  // page.
  const std::string body = "\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n\"v\"=\"caf\xc3\xa9\"\r\n";
  const std::string ansiBody = "\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n\"v\"=\"caf\xe9\"\r\n";
  // utf8Bom adds a UTF-8 byte-order mark, and utf16 goes through regFileBytes, which writes UTF-16
  // little-endian with its own mark.
  auto utf8Bom = [](std::string text) { return bytesOf("\xEF\xBB\xBF" + text); };
  auto utf16 = [](const std::string& utf8) { return regFileBytes(nx::text::fromUtf8(utf8)); };
  const Case cases[] = {
      {"UTF-16, version 5", utf16("Windows Registry Editor Version 5.00" + body)},
      {"UTF-16, REGEDIT4", utf16("REGEDIT4" + body)},
      {"UTF-8 with a mark", utf8Bom("Windows Registry Editor Version 5.00" + body)},
      {"UTF-8 with a mark, REGEDIT4", utf8Bom("REGEDIT4" + body)},
      {"ANSI", bytesOf("REGEDIT4" + ansiBody)},
      {"ANSI, version 5", bytesOf("Windows Registry Editor Version 5.00" + ansiBody)},
      {"blanks before the header", utf16("  \tREGEDIT4" + body)},
      {"text after the header", utf16("Windows Registry Editor Version 5.00 by hand" + body)},
      {"LF line ends", bytesOf("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Enc]\n\"v\"=\"caf\xe9\"")},
  };
  for (const auto& c : cases) {
    // The return code is ignored because Enc is still absent before the first case.
    reg({"delete", "HKCU\\Software\\Enc", "/f"});
    writeBytes(file("enc.reg"), c.bytes);
    const auto r = reg({"import", file("enc.reg").string()});
    EXPECT_EQ(r.rc, 0) << c.what << r.err;
    // Each accepted form must import with nothing on standard error, not just store the value.
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(storedValue(HKEY_CURRENT_USER, u"Software\\Enc", u"v").data,
              utf16Bytes(u"caf\u00e9", true))
        << c.what;
  }
}

TEST_F(RegFileRulesTest, SkippedLinesAreNamedWithFileLineAndReason) {
  writeBytes(file("named.reg"),
             regFileBytes(kHeader + u"\"a\"=dword:xyz\r\n\"b\"=\"kept\"\r\n"));
  const auto r = reg({"import", file("named.reg").string()});
  EXPECT_EQ(r.rc, 0);
  // The whole standard error is compared: the file path, the line, the reason and "the line was
  // skipped", each in a fixed order.
  EXPECT_EQ(r.err,
            file("named.reg").string() + ", line 4: invalid value data; the line was skipped.\n");
  EXPECT_EQ(storedValue(HKEY_CURRENT_USER, u"Software\\R", u"b").data, utf16Bytes(u"kept", true));
}

}  // namespace
