// The suite state read from a test machine's registry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "NxUtil.h"
#include "SuiteRegistry.h"
#include "TempMachine.h"
#include "ZhqUtil.h"

namespace {

using ::testing::ElementsAre;
using nx::test::configCheckKey;
using nx::test::Record;
using nx::test::kQueryParamsKey;
using nx::test::kSubstituteKey;
using nx::test::setDword;
using nx::test::setRegistryValue;
using nx::test::setString;

class SuiteStateTest : public nx::test::MachineTest {};

// "affid" holds "12-34-56", and the test expects it to split at the first dash only: affId gets
// "12" and buildId keeps the rest, "34-56", with its dash.
TEST_F(SuiteStateTest, ReadsIdentifiersLanguageAndVersion) {
  setString(kSubstituteKey, u"affid", u"12-34-56");
  setString(kSubstituteKey, u"Lang", u"en-us");
  setString(kSubstituteKey, u"version2", u"10.5.0.1");

  CZHQUtil suite;
  std::u16string affId, buildId, lang, version;
  ASSERT_TRUE(suite.getAffID_BuildID(affId, buildId));
  EXPECT_EQ(affId, u"12");
  EXPECT_EQ(buildId, u"34-56");
  ASSERT_TRUE(suite.getLangId(lang));
  EXPECT_EQ(lang, u"en-us");
  ASSERT_TRUE(suite.getZHQVersion(version));
  EXPECT_EQ(version, u"10.5.0.1");
}

// Nothing is stored, so each getter returns false; each output starts with a different letter, so
// comparing them joined as "ablv" checks in one line that none was written.
TEST_F(SuiteStateTest, MissingValuesLeaveTheOutputsAsTheyWere) {
  CZHQUtil suite;
  std::u16string affId = u"a", buildId = u"b", lang = u"l", version = u"v";
  EXPECT_FALSE(suite.getAffID_BuildID(affId, buildId));
  EXPECT_FALSE(suite.getLangId(lang));
  EXPECT_FALSE(suite.getZHQVersion(version));
  EXPECT_EQ(affId + buildId + lang + version, u"ablv");
}

TEST_F(SuiteStateTest, VersionLongerThanItsBufferIsAFailedRead) {
  // "version2" is read into 260 bytes: 130 UTF-16 characters and the terminator do not fit.
  setString(kSubstituteKey, u"version2", std::u16string(130, u'9'));
  // The output keeps "old" after the overlong read, so a failed read writes no partial text.
  std::u16string version = u"old";
  EXPECT_FALSE(CZHQUtil().getZHQVersion(version));
  EXPECT_EQ(version, u"old");
}

// getLCID's return value is not checked; only the decimal text it writes is compared.
TEST_F(SuiteStateTest, LocaleIsADecimalNumber) {
  std::u16string lcid;
  CZHQUtil().getLCID(lcid);
  EXPECT_EQ(lcid, u"1033");
}

// Each case names its gtest instance and gives the OCEnable text to store (or none), the registry
// view to write it in, and whether IsOOBEv3Enabled should then report true.
struct OcEnableCase {
  const char* name;
  const char16_t* text;  // null: no value at all
  REGSAM view;
  bool enabled;
};

class OcEnableTest : public nx::test::MachineTest,
                     public ::testing::WithParamInterface<OcEnableCase> {};

TEST_P(OcEnableTest, OnlyTheTextOneInThe64BitViewEnables) {
  // Skipping the write when text is null leaves the value absent, which is the "missing" case.
  if (GetParam().text != nullptr)
    setString(kQueryParamsKey, u"OCEnable", GetParam().text, GetParam().view);
  EXPECT_EQ(IsOOBEv3Enabled(), GetParam().enabled);
}

// Only the exact text "1" enables, whether it is written with no view flag or in the 64-bit view.
// A trailing blank, "0", "true", empty text, a missing value and a "1" stored only in the 32-bit
// view all leave it off. The lambda turns each case's name into the test's suffix, so names must
// be unique and valid gtest names.
INSTANTIATE_TEST_SUITE_P(
    Values, OcEnableTest,
    ::testing::Values(OcEnableCase{"one", u"1", 0, true},
                      OcEnableCase{"one_64", u"1", KEY_WOW64_64KEY, true},
                      OcEnableCase{"one_blank", u"1 ", 0, false},
                      OcEnableCase{"zero", u"0", 0, false},
                      OcEnableCase{"true", u"true", 0, false},
                      OcEnableCase{"empty", u"", 0, false},
                      OcEnableCase{"missing", nullptr, 0, false},
                      OcEnableCase{"only_32bit_view", u"1", KEY_WOW64_32KEY, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The criteria values, as a configuration document leaves them.
class CriteriaCheckTest : public nx::test::MachineTest {
 protected:
  // A new CZHQUtil is built for every call, so no state carries from one check to the next within
  // a test.
  bool check(const std::u16string& lang, const std::u16string& build) {
    return CZHQUtil().doRegistryCrieteriaCheck(lang, build);
  }
};

// Only bit 0x20 decides. 0x21, 0x20 and 0xFFFFFFFF have it set, and 0x01, 0 and 0xFFFFFFDF (every
// bit except 0x20) do not.
TEST_F(CriteriaCheckTest, TakesBit0x20OfTheBuildValue) {
  struct Case {
    DWORD word;
    bool state;
  };
  for (const Case c : {Case{0x21, true}, Case{0x01, false}, Case{0x20, true}, Case{0, false},
                       Case{0xFFFFFFFF, true}, Case{0xFFFFFFDF, false}}) {
    // The same value name is rewritten on each pass, so each case replaces the word of the one
    // before.
    setDword(configCheckKey(u"en-us"), u"5678", c.word);
    EXPECT_EQ(check(u"en-us", u"5678"), c.state) << "word " << c.word;
  }
}

TEST_F(CriteriaCheckTest, ShortDwordKeepsTheRestOfTheStartingWord) {
  // The word starts at 0x20; a stored value shorter than four bytes overwrites only its part.
  setRegistryValue(HKEY_LOCAL_MACHINE, configCheckKey(u"en-us"), u"empty", REG_DWORD, nullptr, 0);
  EXPECT_TRUE(check(u"en-us", u"empty"));
  const BYTE one = 0x01;
  // The single byte 0x01 replaces only the low byte, turning 0x00000020 into 0x00000001, which
  // clears bit 0x20.
  setRegistryValue(HKEY_LOCAL_MACHINE, configCheckKey(u"en-us"), u"short", REG_DWORD, &one, 1);
  EXPECT_FALSE(check(u"en-us", u"short"));
}

// Lookup order: the build value under the language's key, then "default" under the language's key,
// then "default" under the "default" key. Step one finds only the last (0x20, true). Step two adds
// de\default 0x01, which comes first (false). Step three adds de\5678 0x20, which comes before
// both (true).
TEST_F(CriteriaCheckTest, FallsBackToTheLanguageDefaultThenTheDefaultLanguage) {
  setDword(configCheckKey(u"default"), u"default", 0x20);
  EXPECT_TRUE(check(u"de", u"5678"));
  setDword(configCheckKey(u"de"), u"default", 0x01);
  EXPECT_FALSE(check(u"de", u"5678"));
  setDword(configCheckKey(u"de"), u"5678", 0x20);
  EXPECT_TRUE(check(u"de", u"5678"));
}

TEST_F(CriteriaCheckTest, ValueOfAnotherTypeCountsAsMissing) {
  // A REG_SZ "1" fits the 4-byte read exactly and would look like 0x31 (bit 0x20 set).
  setString(configCheckKey(u"en-us"), u"5678", u"1");
  // With the REG_SZ skipped, the language default 0x01 decides, so the result is false.
  setDword(configCheckKey(u"en-us"), u"default", 0x01);
  EXPECT_FALSE(check(u"en-us", u"5678"));
}

// Each language is read under its normalised form: "EN-NZ" reads en-au, "JP" reads ja, and "es_PE"
// reads es-mx.
TEST_F(CriteriaCheckTest, LooksUpTheNormalisedLanguage) {
  setDword(configCheckKey(u"en-au"), u"b1", 0x20);
  setDword(configCheckKey(u"ja"), u"b1", 0x20);
  setDword(configCheckKey(u"es-mx"), u"b1", 0x20);
  EXPECT_TRUE(check(u"EN-NZ", u"b1"));
  EXPECT_TRUE(check(u"JP", u"b1"));
  EXPECT_TRUE(check(u"es_PE", u"b1"));
  // No fallback row for the hyphenated form: its own (missing) key is read.
  EXPECT_FALSE(check(u"es-pe", u"b1"));
}

// "En-Gb" has no normalisation row, so it reaches the stored "en-gb" key only because registry key
// names are compared without regard to case.
TEST_F(CriteriaCheckTest, RegistryKeyNamesIgnoreCase) {
  setDword(configCheckKey(u"en-gb"), u"b1", 0x20);
  EXPECT_TRUE(check(u"En-Gb", u"b1"));
}

// Builds the record expected from the criteria check. Severity, source-line field, function name,
// file and text are all compared, so changing any of them in the logging code breaks these
// expectations.
Record criteriaRecord(DWORD severity, DWORD line, const std::u16string& text) {
  return Record{severity, line, u"CZHQUtil::doRegistryCrieteriaCheck", u"..\\include\\ZhqUtil",
                text};
}

// "EN-NZ" is read as en-au. Both the build value and that language's default fail with code 2, and
// the final record reports the disable. ElementsAre requires exactly these three records, in this
// order.
TEST_F(CriteriaCheckTest, NothingStoredMeansDisable) {
  nx::test::LogCapture log;
  EXPECT_FALSE(check(u"EN-NZ", u"5678"));
  const std::u16string key = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\en-au";
  EXPECT_THAT(log.records(),
              ElementsAre(criteriaRecord(4, 237, u"CZHQUtil::doRegistryCrieteriaCheck Reading registry for Key Name" +
                                                     key + u" And Value 5678 failed with error code2"),
                          criteriaRecord(4, 243, u"CZHQUtil::doRegistryCrieteriaCheck Reading registry for Key Name" +
                                                     key + u" And Value default failed with error code2"),
                          criteriaRecord(4, 254, u"No reg key available for default lang - Defaulting to disable")));
}

TEST_F(CriteriaCheckTest, ReportsTheWordAndTheState) {
  setDword(configCheckKey(u"en-us"), u"5678", 0x21);
  nx::test::LogCapture log;
  EXPECT_TRUE(check(u"en-us", u"5678"));
  // The word 0x21 is logged in decimal as 33, and the true state is logged as 1.
  EXPECT_THAT(log.records(),
              ElementsAre(criteriaRecord(3, 261, u"CZHQUtil::doRegistryCrieteriaCheck Value read for Criteria Check :: 33"),
                          criteriaRecord(3, 263, u"CZHQUtil::doRegistryCrieteriaCheck OOBEv3 state :: 1")));
}

// The suite's setup-package folder.
class WspkPathTest : public nx::test::MachineTest {
 protected:
  // The class key under HKEY_CLASSES_ROOT whose InprocServer32 and LocalServer32 default values
  // the path lookup reads.
  static constexpr const char16_t* kServerKey =
      u"CLSID\\{7323885B-407F-4839-9695-96F545FF6286}";

  // buffer[0] is preset to 'x', so an empty result shows that the function wrote a terminator. The
  // result is the buffer up to its first null, and expectedCode defaults to 0 for success.
  std::u16string path(DWORD expectedCode = 0) {
    char16_t buffer[CNxUtil::kPathChars];
    buffer[0] = u'x';
    EXPECT_EQ(CNxUtil::NxGetWSPKPath(buffer), expectedCode);
    return buffer;
  }
};

TEST_F(WspkPathTest, InstallDirComesFirst) {
  // Install Dir in the 64-bit view wins even though a server is registered in another folder.
  setString(u"SOFTWARE\\Norvex\\ZHQ", u"Install Dir", u"C:\\Suite", KEY_WOW64_64KEY);
  setString(HKEY_CLASSES_ROOT, std::u16string(kServerKey) + u"\\InprocServer32", nullptr,
            u"C:\\Other\\server.dll");
  // The folder comes back with a backslash appended.
  EXPECT_EQ(path(), u"C:\\Suite\\");
}

TEST_F(WspkPathTest, InstallDirWithATrailingBackslashKeepsOne) {
  setString(u"SOFTWARE\\Norvex\\ZHQ", u"Install Dir", u"C:\\Suite\\");
  // A folder that already ends in a backslash does not get a second one.
  EXPECT_EQ(path(), u"C:\\Suite\\");
}

TEST_F(WspkPathTest, QuotedServerPathGivesItsFolder) {
  setString(HKEY_CLASSES_ROOT, std::u16string(kServerKey) + u"\\InprocServer32", nullptr,
            u"\"C:\\Suite\\bin\\server.dll\"");
  // The quotes are stripped and the file name is dropped, leaving the folder with its trailing
  // backslash.
  EXPECT_EQ(path(), u"C:\\Suite\\bin\\");
}

TEST_F(WspkPathTest, LocalServerIsTheSecondChoice) {
  setString(HKEY_CLASSES_ROOT, std::u16string(kServerKey) + u"\\LocalServer32", nullptr,
            u"C:\\Suite\\srv.exe");
  // With no InprocServer32 value, the LocalServer32 path's folder is used.
  EXPECT_EQ(path(), u"C:\\Suite\\");
}

// Empty text and a REG_DWORD both make Install Dir count as absent. With no server registered, the
// Program Files folder is the result.
TEST_F(WspkPathTest, EmptyOrNonTextInstallDirFallsThrough) {
  setString(u"SOFTWARE\\Norvex\\ZHQ", u"Install Dir", u"");
  EXPECT_EQ(path(), u"C:\\Program Files\\Norvex\\ZHQ\\");
  const DWORD number = 7;
  nx::test::setRegistryValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", u"Install Dir",
                             REG_DWORD, &number, sizeof(number));
  EXPECT_EQ(path(), u"C:\\Program Files\\Norvex\\ZHQ\\");
}

TEST_F(WspkPathTest, WithoutRegistrationItIsUnderProgramFiles) {
  EXPECT_EQ(path(), u"C:\\Program Files\\Norvex\\ZHQ\\");
}

TEST_F(WspkPathTest, RejectsANullOutput) {
  // A null buffer is refused with code 87 before anything is written.
  EXPECT_EQ(CNxUtil::NxGetWSPKPath(nullptr), 87u);
}

TEST_F(WspkPathTest, FolderTooLongForTheOutputLeavesItEmpty) {
  setString(u"SOFTWARE\\Norvex\\ZHQ", u"Install Dir", u"C:\\" + std::u16string(300, u'a'));
  // The 303-character folder makes the call return 34, and the 'x' preset by path() is replaced by
  // an empty string.
  EXPECT_EQ(path(34), u"");
}

TEST_F(WspkPathTest, LeadingQuoteIsDropped) {
  setString(u"SOFTWARE\\Norvex\\ZHQ", u"Install Dir", u"\"C:\\Suite");
  // A leading quote is removed even when there is no closing quote.
  EXPECT_EQ(path(), u"C:\\Suite\\");
}

}  // namespace
