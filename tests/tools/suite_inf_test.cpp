// The stand-in installer's INF reading and the registry directives it applies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InfFile.h"
#include "InfRegistry.h"
#include "StandInRegistry.h"
#include "TempMachine.h"
#include "nxwin/registry.h"
#include "nxwin/text.h"

namespace {

using nx::standins::InfFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The sample covers a comment line, a quoted Signature, and two AddReg lines in one section whose
// values are joined. It also covers a quoted field holding ; and , plus an empty field, doubled
// quotes, a backslash continuation, %% escapes, and %Key% resolved from [Strings].
TEST(InfFileTest, ReadsSectionsFieldsQuotesCommentsContinuationsAndStrings) {
  const InfFile inf = InfFile::parse(
      u"; header comment\r\n"
      u"[Version]\r\n"
      u"Signature=\"$Windows NT$\"\r\n"
      u"[defaultinstall]\r\n"
      u"AddReg = First.AddReg, Second.AddReg ; trailing comment\r\n"
      u"AddReg=Third.AddReg\r\n"
      u"[First.AddReg]\r\n"
      u"HKLM, \"%Key%\" , \"a;b,c\" ,, \"say \"\"hi\"\"\"\r\n"
      u"HKLM,Long\\\r\n"
      u"  Key,%%literal%%,%unknown%\r\n"
      u"[Strings]\r\n"
      u"key = \"SOFTWARE\\Norvex\"\r\n");
  // Section names match without case, so defaultinstall finds [DefaultInstall] and first.addreg
  // finds [First.AddReg].
  EXPECT_TRUE(inf.hasSection(u"DefaultInstall"));
  EXPECT_FALSE(inf.hasSection(u"Missing"));
  // Values from both AddReg lines come back in file order, with the trailing comment and
  // surrounding spaces dropped.
  EXPECT_THAT(inf.directiveValues(u"DefaultInstall", u"addreg"),
              ElementsAre(u"First.AddReg", u"Second.AddReg", u"Third.AddReg"));
  const auto lines = inf.section(u"first.addreg");
  ASSERT_EQ(lines.size(), 2u);
  // A line without an equals sign has no key, and the whole line is kept in fields.
  EXPECT_FALSE(lines[0].key);
  EXPECT_THAT(lines[0].fields, ElementsAre(u"HKLM", u"SOFTWARE\\Norvex", u"a;b,c", u"", u"say \"hi\""));
  // The continuation joins Long and Key with the next line's leading spaces removed. %% becomes %,
  // and %unknown%, which is not in [Strings], is left as written.
  EXPECT_THAT(lines[1].fields, ElementsAre(u"HKLM", u"LongKey", u"%literal%", u"%unknown%"));
  EXPECT_EQ(inf.section(u"Version")[0].key, u"Signature");
}

TEST(InfFileTest, DecodesUtf16Utf8AndSingleByteFiles) {
  // FF FE marks UTF-16 little-endian and EF BB BF marks UTF-8. Unmarked bytes that are not valid
  // UTF-8 are read one byte per character, so E9 becomes U+00E9. The explicit length 8 keeps the
  // embedded nulls.
  EXPECT_EQ(nx::standins::decodeInfBytes(std::string("\xFF\xFE[\0a\0]\0", 8)), u"[a]");
  EXPECT_EQ(nx::standins::decodeInfBytes("\xEF\xBB\xBF\xC3\xA9"), u"\u00E9");
  EXPECT_EQ(nx::standins::decodeInfBytes("caf\xE9"), u"caf\u00E9");
}

class InfRegistryTest : public nx::test::MachineTest {
 protected:
  // Each apply puts in front a DefaultInstall section that names Del for DelReg and Add for
  // AddReg, so a test supplies only those sections. A test that leaves out Del still reports no
  // failures.
  nx::standins::InfApplyReport apply(const std::u16string& sections) {
    return nx::standins::applyRegistrySections(InfFile::parse(u"[DefaultInstall]\nDelReg=Del\nAddReg=Add\n" + sections),
                                               u"DefaultInstall");
  }

  // A value read in one registry view: its type and raw bytes.
  std::pair<DWORD, std::basic_string<BYTE>> value(const char16_t* key, const char16_t* name, REGSAM view) {
    HKEY k = nullptr;
    // A type of 0xFFFF marks a key or value that could not be read. No value written here has that
    // type.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | view, &k) != 0) return {0xFFFF, {}};
    DWORD type = 0;
    BYTE data[256];
    DWORD size = sizeof(data);
    const LSTATUS rc = RegQueryValueExW(k, name, nullptr, &type, data, &size);
    RegCloseKey(k);
    if (rc != 0) return {0xFFFF, {}};
    // size now holds the bytes actually returned, so the string is cut to the stored length.
    return {type, std::basic_string<BYTE>(data, size)};
  }

  static std::basic_string<BYTE> text(const std::u16string& s) {
    const auto* b = reinterpret_cast<const BYTE*>(s.c_str());
    // The terminating null is included at two bytes per char16_t, so u"one" becomes 8 bytes.
    return std::basic_string<BYTE>(b, b + (s.size() + 1) * 2);
  }
};

TEST_F(InfRegistryTest, AddsValuesOfEveryTypeInTheRightView) {
  // With 0x1000 the value lands in the 64-bit view, and the other bits pick the type. 0x00011001
  // stores 0x2A as a DWORD, 0x1001 stores the hex bytes 01 ff as binary, 0x11000 stores a
  // multi-string of a and b, and 0x21000 stores an expandable string in which %% keeps a literal
  // %.
  const auto report = apply(
      u"[Add]\n"
      u"HKLM,Software\\T,Sz,0x1000,\"one\"\n"
      u"HKLM,Software\\T,Dword,0x00011001,0x2A\n"
      u"HKLM,Software\\T,Bin,0x1001,01,ff\n"
      u"HKLM,Software\\T,Multi,0x11000,a,b\n"
      u"HKLM,Software\\T,Expand,0x21000,\"%%SystemRoot%%\"\n"
      u"HKLM,Software\\T,ThirtyTwo,,\"default view\"\n");
  // All six lines apply, including ThirtyTwo, whose flags field is empty.
  EXPECT_EQ(report.applied, 6u);
  EXPECT_THAT(report.failures, IsEmpty());
  const REGSAM v64 = KEY_WOW64_64KEY;
  EXPECT_EQ(value(u"Software\\T", u"Sz", v64), std::pair(DWORD{REG_SZ}, text(u"one")));
  EXPECT_EQ(value(u"Software\\T", u"Dword", v64), std::pair(DWORD{REG_DWORD}, std::basic_string<BYTE>{42, 0, 0, 0}));
  EXPECT_EQ(value(u"Software\\T", u"Bin", v64), std::pair(DWORD{REG_BINARY}, std::basic_string<BYTE>{1, 0xFF}));
  // a\0b\0 plus the helper's final null makes the double null that ends a multi-string.
  EXPECT_EQ(value(u"Software\\T", u"Multi", v64).second, text(std::u16string(u"a\0b\0", 4)));
  EXPECT_EQ(value(u"Software\\T", u"Expand", v64), std::pair(DWORD{REG_EXPAND_SZ}, text(u"%SystemRoot%")));
  // Without 0x1000 the 32-bit installer writes its own view.
  EXPECT_EQ(value(u"Software\\T", u"ThirtyTwo", KEY_WOW64_32KEY).first, DWORD{REG_SZ});
  EXPECT_EQ(value(u"Software\\T", u"ThirtyTwo", v64).first, 0xFFFFu);
}

TEST_F(InfRegistryTest, HonoursNoClobberOverwriteOnlyAppendAndDeleteFlags) {
  // The first apply sets Keep, Gone and List, so the second apply tests each flag against a value
  // that already exists.
  apply(u"[Add]\nHKLM,Software\\T,Keep,0x1000,old\nHKLM,Software\\T,Gone,0x1000,x\n"
        u"HKLM,Software\\T,List,0x11000,a\n");
  // By the checks below, 0x1002 leaves Keep as old, 0x1020 does not create Absent, 0x11008 adds b
  // to List without repeating a, and 0x1004 deletes Gone.
  const auto report = apply(
      u"[Add]\n"
      u"HKLM,Software\\T,Keep,0x1002,new\n"
      u"HKLM,Software\\T,Absent,0x1020,new\n"
      u"HKLM,Software\\T,List,0x11008,a,b\n"
      u"HKLM,Software\\T,Gone,0x1004\n");
  EXPECT_THAT(report.failures, IsEmpty());
  const REGSAM v64 = KEY_WOW64_64KEY;
  EXPECT_EQ(value(u"Software\\T", u"Keep", v64).second, text(u"old"));
  EXPECT_EQ(value(u"Software\\T", u"Absent", v64).first, 0xFFFFu);
  EXPECT_EQ(value(u"Software\\T", u"List", v64).second, text(std::u16string(u"a\0b\0", 4)));
  EXPECT_EQ(value(u"Software\\T", u"Gone", v64).first, 0xFFFFu);
}

TEST_F(InfRegistryTest, DeletesValuesAndKeysBeforeAdding) {
  // This sets up a nested key and a separate value, so the Del section can remove a whole subtree
  // and a single value.
  apply(u"[Add]\nHKLM,Software\\T\\Sub\\Deep,V,0x1000,x\nHKLM,Software\\T,W,0x1000,x\n");
  // An empty value name deletes the key Sub and everything below it, and a given name deletes only
  // that value. Deleting a key that never existed is not a failure. Three Del lines plus one Add
  // line make 4 applied.
  const auto report = apply(
      u"[Del]\nHKLM,Software\\T\\Sub,,0x1000\nHKLM,Software\\T,W,0x1000\nHKLM,Software\\Never,,0x1000\n"
      u"[Add]\nHKLM,Software\\T\\Sub,Again,0x1000,y\n");
  EXPECT_THAT(report.failures, IsEmpty());
  EXPECT_EQ(report.applied, 4u);
  const REGSAM v64 = KEY_WOW64_64KEY;
  EXPECT_EQ(value(u"Software\\T\\Sub\\Deep", u"V", v64).first, 0xFFFFu);
  EXPECT_EQ(value(u"Software\\T", u"W", v64).first, 0xFFFFu);
  // Again survives under the recreated Sub, so the deletion of Sub ran before this addition.
  EXPECT_EQ(value(u"Software\\T\\Sub", u"Again", v64).second, text(u"y"));
}

TEST_F(InfRegistryTest, ReportsLinesThatCannotBeApplied) {
  // Three lines fail: the unknown root HKXX, DWORD data that is not a number, and flags zz that
  // are not a number. Failures do not stop later lines, so Ok still applies.
  const auto report = apply(u"[Add]\nHKXX,Software\\T,V,0,x\nHKLM,Software\\T,D,0x10001,notanumber\n"
                            u"HKLM,Software\\T,F,zz,x\nHKLM,Software\\T,Ok,0x1000,x\n");
  EXPECT_EQ(report.applied, 1u);
  EXPECT_EQ(report.failures.size(), 3u);
}

}  // namespace
