// The configuration document walk: what each document stores below the ConfigCheck key,
// the records it writes, and its results.
#include "ConfigDocumentFixture.h"
#include "ConfigWalk.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nx::test::Record;
using nx::test::StoredValues;
using nx::test::walkRecord;

// The same path as the fixture's kConfigCheck; the expected record texts below build the full key
// path from it.
constexpr const char16_t* kKey = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck";

// Checks the two fields every walk result carries; the flag is only expected to be set when the
// walk succeeded, so a failing result is not tied to any flag value.
void expectResult(const OpResult& r, bool succeeded, DWORD code) {
  EXPECT_EQ(r.succeeded, succeeded);
  EXPECT_EQ(r.errorCode, code);
  if (succeeded) {
    EXPECT_TRUE(r.flag);
  }
}

// Expected unprefixed record written before each registry write, carrying subkey, data and value
// name; the text must match the record exactly, spacing included, so data 32 for name default
// reads "...en-us and 32and string name default".
Record entryPassed(const std::u16string& subKey, DWORD data, const std::u16string& name) {
  return walkRecord(1, 367, u"CreateLangRegEntry",
                    u" Value passed for Language code and respose are " + subKey + u" and " +
                        nx::text::fromUtf8(std::to_string(data)) + u"and string name " + name,
                    false);
}
// Expected record after a successful write; the full key is kKey, a backslash and the subkey, so
// an empty subkey ends the path in a bare backslash.
Record entryCreated(const std::u16string& subKey, const std::u16string& name, DWORD data) {
  return walkRecord(3, 374, u"CreateLangRegEntry",
                    u"Registry Created: " + std::u16string(kKey) + u"\\" + subKey + u" Name ::" +
                        name + u" Value ::" + nx::text::fromUtf8(std::to_string(data)),
                    false);
}

// Plain alias of the shared fixture that gives these walk tests their own suite name.
class WalkTest : public nx::test::ConfigDocumentTest {};

// Site 1 maps to en-us in the site table: its value 32 goes to en-us|default and Build 5678 to
// en-us|5678. Lang 1033 converts to en-US and writes its value under default. The unsupported Foo
// only adds a record.
TEST_F(WalkTest, OneSiteWithItsChildrenWritesEveryRecordInOrder) {
  const OpResult r = parse(
      u"<ConfigurationSettings><Site id=\"1\" value=\"32\">"
      u"<Build id=\"5678\" value=\"33\"/><Lang lcid=\"1033\" value=\"0\"/><Foo/>"
      u"</Site></ConfigurationSettings>");
  expectResult(r, true, 0);
  // ElementsAre fixes both the order and the count, so any extra or missing record fails the test.
  EXPECT_THAT(
      log_.records(),
      ElementsAre(
          walkRecord(3, 265, u"parseXML", u"Load XML Successful"),
          walkRecord(3, 303, u"ParseXMLforConfigFlag", u"Total number of Language Node 1"),
          walkRecord(1, 1011, u"handleSiteNode", u" Id Node Passed :: 1"),
          walkRecord(1, 1019, u"handleSiteNode", u" GetLangCodefromSiteId Returned Language :: en-us"),
          entryPassed(u"en-us", 32, u"default"), entryCreated(u"en-us", u"default", 32),
          walkRecord(1, 970, u"handleBuildNode", u" strRegLangCode value is :: en-us"),
          walkRecord(1, 979, u"handleBuildNode", u" Build Id Passed ::5678"),
          walkRecord(1, 986, u"handleBuildNode", u" value Node Passed :: 33"),
          entryPassed(u"en-us", 33, u"5678"), entryCreated(u"en-us", u"5678", 33),
          walkRecord(3, 762, u"ConvertLCIDtoLocale", u"Load library success", false),
          walkRecord(3, 936, u"handleLangNode", u"Locale value after conversion ::en-US"),
          walkRecord(1, 937, u"handleLangNode", u" Lcid Id Passed ::1033"),
          walkRecord(1, 947, u"handleLangNode", u" value Node Passed :: 0"),
          entryPassed(u"en-US", 0, u"default"), entryCreated(u"en-US", u"default", 0),
          walkRecord(1, 346, u"ParseXMLforConfigFlag", u" Node Name not supported Foo")));
  // Site 1 and Lang 1033 share one subkey: the Lang, written last, stays.
  EXPECT_EQ(nx::test::storedValues(), (StoredValues{{u"en-us|default", 0}, {u"en-us|5678", 33}}));

  // Feeds the language and build just stored into processConfigFlag; with 33 (0x21) stored for
  // them, the flag must come out set.
  OpResult processed;
  processConfigFlag(u"en-us", u"5678", processed);
  EXPECT_TRUE(processed.succeeded);
  EXPECT_TRUE(processed.flag);  // 33 has bit 0x20
}

// Each document yields zero Site elements and still loads and succeeds. The cases are a root with
// no children, text that is not XML, a cut-short document, ConfigurationSettings below another
// root, a root or Site spelled in another case, and an empty string.
TEST_F(WalkTest, DocumentsWithoutSitesSucceedAndWriteNothing) {
  const char16_t* documents[] = {
      u"<ConfigurationSettings/>",
      u"Service Unavailable",  // not XML: loads as an empty document
      u"<ConfigurationSettings><Site id=\"1\" value=\"32\">",  // cut short
      u"<Other><ConfigurationSettings><Site id=\"1\" value=\"32\"/></ConfigurationSettings></Other>",
      u"<configurationsettings><Site id=\"1\" value=\"32\"/></configurationsettings>",
      u"<ConfigurationSettings><site id=\"1\" value=\"32\"/></ConfigurationSettings>",
      u"",
  };
  for (const char16_t* document : documents) {
    SCOPED_TRACE(nx::text::toUtf8(document));
    // Records accumulate across iterations, so the log is cleared to check each document against
    // only its own two records.
    log_.clear();
    expectResult(parse(document), true, 0);
    EXPECT_THAT(log_.records(),
                ElementsAre(walkRecord(3, 265, u"parseXML", u"Load XML Successful"),
                            walkRecord(3, 303, u"ParseXMLforConfigFlag",
                                       u"Total number of Language Node 0")));
    // storedValues returns an empty map when the key cannot be opened, so this holds whether or
    // not an earlier case created the key.
    EXPECT_THAT(nx::test::storedValues(), IsEmpty());
  }
}

// One parameterized case: a label for failure output, the whole document, and the exact map of
// values expected below the ConfigCheck key afterwards.
struct DocumentCase {
  const char* what;
  std::u16string document;
  StoredValues stored;
};

// Found by gtest through argument-dependent lookup, so a failing case prints its label instead of
// raw bytes.
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.what; }

class WalkStoresTest : public nx::test::ConfigDocumentTest,
                       public ::testing::WithParamInterface<DocumentCase> {};

// storedValues is a full snapshot, so an extra value fails the case as much as a missing or
// different one.
TEST_P(WalkStoresTest, StoresWhatTheDocumentSays) {
  expectResult(parse(GetParam().document), true, 0);
  EXPECT_EQ(nx::test::storedValues(), GetParam().stored);
}

// Wraps Site elements in the root element the walk looks for.
std::u16string settings(const std::u16string& sites) {
  return u"<ConfigurationSettings>" + sites + u"</ConfigurationSettings>";
}

// The site table gives 2 en-gb, 10 en-ca, 7 fr, 8 it, 9 es, 11 ja, 12 fr-ca, 15 en-au and 16
// es-mx; 4 and 010 have no row. Values go through _wtoi: "abc" and "" give 0, " 42x" gives 42
// (leading space skipped, stops at x), "-1" gives -1 stored as 0xFFFFFFFF, and 99999999999 clamps
// to 0x7FFFFFFF. A site without value or id leaves the current language as it was, so its builds
// use the previous site's.
INSTANTIATE_TEST_SUITE_P(
    Documents, WalkStoresTest,
    ::testing::Values(
        DocumentCase{"numbers as _wtoi reads them",
                     settings(u"<Site id=\"2\" value=\"abc\"><Build id=\"a\" value=\" 42x\"/>"
                              u"<Build id=\"b\" value=\"-1\"/><Build id=\"c\" value=\"\"/>"
                              u"<Build id=\"d\" value=\"99999999999\"/></Site>"),
                     {{u"en-gb|default", 0}, {u"en-gb|a", 42}, {u"en-gb|b", 0xFFFFFFFFu},
                      {u"en-gb|c", 0}, {u"en-gb|d", 0x7FFFFFFFu}}},
        DocumentCase{"an unknown site writes on the ConfigCheck key itself, its builds nowhere",
                     settings(u"<Site id=\"4\" value=\"7\"><Build id=\"x\" value=\"1\"/></Site>"),
                     {{u"|default", 7}}},
        DocumentCase{"site ids are text: 010 is not 10",
                     settings(u"<Site id=\"010\" value=\"7\"/><Site id=\"10\" value=\"8\"/>"),
                     {{u"|default", 7}, {u"en-ca|default", 8}}},
        DocumentCase{"a site without value leaves its builds the previous site's language",
                     settings(u"<Site id=\"2\" value=\"1\"/>"
                              u"<Site id=\"3\"><Build id=\"b\" value=\"5\"/></Site>"),
                     {{u"en-gb|default", 1}, {u"en-gb|b", 5}}},
        DocumentCase{"a first site without value gives its builds no language",
                     settings(u"<Site id=\"3\"><Build id=\"b\" value=\"5\"/></Site>"), {}},
        DocumentCase{"a site without id is skipped but its children are walked",
                     settings(u"<Site id=\"7\" value=\"1\"/>"
                              u"<Site value=\"9\"><Build id=\"b\" value=\"5\"/>"
                              u"<Lang lcid=\"1031\" value=\"6\"/></Site>"),
                     {{u"fr|default", 1}, {u"fr|b", 5}, {u"de-de|default", 6}}},
        DocumentCase{"an absent Build id or value writes nothing",
                     settings(u"<Site id=\"8\" value=\"1\"><Build value=\"5\"/><Build id=\"b\"/>"
                              u"</Site>"),
                     {{u"it|default", 1}}},
        DocumentCase{"an invalid or absent lcid, or an absent value, writes nothing",
                     settings(u"<Site id=\"9\" value=\"1\"><Lang lcid=\"74565\" value=\"5\"/>"
                              u"<Lang value=\"5\"/><Lang lcid=\"1036\"/></Site>"),
                     {{u"es|default", 1}}},
        // As _wtoi gives 0, and LCID 0 names the user's default locale (en-US here).
        DocumentCase{"an lcid that is no number names the user's locale",
                     settings(u"<Site id=\"9\" value=\"1\"><Lang lcid=\"abc\" value=\"5\"/></Site>"),
                     {{u"es|default", 1}, {u"en-us|default", 5}}},
        DocumentCase{"names that differ only in case are not Lang and Build",
                     settings(u"<Site id=\"11\" value=\"1\"><lang lcid=\"1033\" value=\"5\"/>"
                              u"<BUILD id=\"b\" value=\"5\"/><Build ID=\"c\" value=\"5\"/></Site>"),
                     {{u"ja|default", 1}}},
        DocumentCase{"comments, text and instructions between elements are passed over",
                     settings(u"<!-- head --><Site id=\"12\" value=\"1\">  <!-- c -->text"
                              u"<?pi x?><Build id=\"b\" value=\"2\"/>more<![CDATA[<Build/>]]>"
                              u"</Site>tail"),
                     {{u"fr-ca|default", 1}, {u"fr-ca|b", 2}}},
        DocumentCase{"a document declared UTF-16",
                     u"<?xml version=\"1.0\" encoding=\"utf-16\"?>" +
                         settings(u"<Site id=\"15\" value=\"3\"/>"),
                     {{u"en-au|default", 3}}},
        DocumentCase{"a document with a byte order mark",
                     u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" +
                         settings(u"<Site id=\"16\" value=\"4\"/>"),
                     {{u"es-mx|default", 4}}},
        DocumentCase{"the default site's retry children and value",
                     settings(u"<Site id=\"default\" value=\"32\"><FireCorePassThru enabled=\"1\"/>"
                              u"<RetryPassword NumTries=\"3\"/><InvalidPassword NumTries=\"5\"/>"
                              u"</Site>"),
                     {{u"default|FireCorePassThru", 1}, {u"default|RetryPassword", 3},
                      {u"default|InvalidPassword", 5}, {u"default|default", 32}}},
        DocumentCase{"nested sites are not sites",
                     settings(u"<Site id=\"1\" value=\"1\"><Site id=\"2\" value=\"2\"/></Site>"),
                     {{u"en-us|default", 1}}}));

// The first document stores en-us default 32, a 1, b 2 and de default 4. The second overwrites
// default with 33 and b with 20, and the third stores nothing. No parse removes a value, so a and
// de|default survive both later runs.
TEST_F(WalkTest, ValuesThatALaterDocumentOmitsStay) {
  expectResult(parse(settings(u"<Site id=\"1\" value=\"32\"><Build id=\"a\" value=\"1\"/>"
                              u"<Build id=\"b\" value=\"2\"/></Site><Site id=\"3\" value=\"4\"/>")),
               true, 0);
  expectResult(parse(settings(u"<Site id=\"1\" value=\"33\"><Build id=\"b\" value=\"20\"/></Site>")),
               true, 0);
  expectResult(parse(u"not a document"), true, 0);
  EXPECT_EQ(nx::test::storedValues(), (StoredValues{{u"en-us|default", 33},
                                                    {u"en-us|a", 1},
                                                    {u"en-us|b", 20},
                                                    {u"de|default", 4}}));
}

// Site 99 has no row, so the walk's language stays empty. Its value still goes onto the
// ConfigCheck key itself, whose expected path ends in a bare backslash. Its build is refused with
// a severity 4 record and stored nowhere.
TEST_F(WalkTest, BuildsOfAnUnknownSiteAreRefusedWithARecord) {
  parse(settings(u"<Site id=\"99\" value=\"7\"><Build id=\"x\" value=\"1\"/></Site>"));
  EXPECT_THAT(recordsOf(u"CNxOCRollback::handleBuildNode"),
              ElementsAre(walkRecord(4, 967, u"handleBuildNode", u" strRegLangCode value is empty ")));
  EXPECT_THAT(recordsOf(u"CNxOCRollback::CreateLangRegEntry"),
              Contains(entryCreated(u"", u"default", 7)));
}

// Each child stops at a different check. The first Lang has no lcid. Lcid 74565 (0x12345, which
// the locale tests show has no name) fails conversion. Lang 1033 converts but has no value. Build
// without id fails after logging the language. Build b passes its id and fails on value.
TEST_F(WalkTest, AttributeAndConversionFailuresAreRecorded) {
  parse(settings(u"<Site id=\"1\" value=\"1\"><Lang value=\"5\"/><Lang lcid=\"74565\"/>"
                 u"<Lang lcid=\"1033\"/><Build value=\"5\"/><Build id=\"b\"/></Site>"));
  EXPECT_THAT(recordsOf(u"CNxOCRollback::handleLangNode"),
              ElementsAre(walkRecord(4, 924, u"handleLangNode", u" Get attribute failed with value:: 1 for lcid"),
                          walkRecord(4, 933, u"handleLangNode", u"Error in converting LCID to locale"),
                          walkRecord(3, 936, u"handleLangNode", u"Locale value after conversion ::en-US"),
                          walkRecord(1, 937, u"handleLangNode", u" Lcid Id Passed ::1033"),
                          walkRecord(4, 944, u"handleLangNode", u" Get attribute failed with value:: 1 for value")));
  // handleBuildNode logs the current language before reading any attribute, so each Build starts
  // with the en-us record.
  EXPECT_THAT(recordsOf(u"CNxOCRollback::handleBuildNode"),
              ElementsAre(walkRecord(1, 970, u"handleBuildNode", u" strRegLangCode value is :: en-us"),
                          walkRecord(4, 976, u"handleBuildNode", u" Get attribute failed with value:: 1 for id"),
                          walkRecord(1, 970, u"handleBuildNode", u" strRegLangCode value is :: en-us"),
                          walkRecord(1, 979, u"handleBuildNode", u" Build Id Passed ::b"),
                          walkRecord(4, 983, u"handleBuildNode", u" Get attribute failed with value:: 1 for value")));
}

TEST_F(WalkTest, ARegistryWriteThatFailsIsRecordedAndTheWalkGoesOn) {
  // Longer than any value name the registry takes.
  const std::u16string longName(16384, u'n');
  parse(settings(u"<Site id=\"1\" value=\"1\"><Build id=\"" + longName +
                 u"\" value=\"5\"/><Build id=\"ok\" value=\"6\"/></Site>"));
  // Six entry records: passed and created for the site's default, passed for the long name, its
  // failure at index 3, then passed and created for "ok". The last two show the walk goes on after
  // the failed write.
  const auto entries = recordsOf(u"CNxOCRollback::CreateLangRegEntry");
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[3].severity, 4u);
  EXPECT_EQ(entries[3].line, 377u);
  // rfind from position 0 is a starts-with check; the full name is too long to spell out, so only
  // the key and the name's first characters are matched next.
  EXPECT_EQ(entries[3].text.rfind(u" Failed while entering in Registry :: ", 0), 0u);
  EXPECT_NE(entries[3].text.find(u" for Key::" + std::u16string(kKey) + u"\\en-us Name ::nnn"),
            std::u16string::npos);
  EXPECT_THAT(recordsOf(u"CNxOCRollback::handleBuildNode"),
              Contains(walkRecord(4, 991, u"handleBuildNode",
                                  u"Wrinting into the registry for Key - en-us And Name - " +
                                      longName + u" failed ")));
  // The failed name leaves no value behind, while the writes before and after it are kept.
  EXPECT_EQ(nx::test::storedValues(), (StoredValues{{u"en-us|default", 1}, {u"en-us|ok", 6}}));
}

// The default site has one retry child and no value. GetRetryValues stores the child, yet the
// ordinary child walk also meets RetryPassword and records it as unsupported. Without a value
// attribute, no default|default appears.
TEST_F(WalkTest, DefaultSiteChildrenAreAlsoMetByTheChildWalk) {
  parse(settings(u"<Site id=\"default\"><RetryPassword NumTries=\"3\"/></Site>"));
  EXPECT_THAT(recordsOf(u"CNxOCRollback::ParseXMLforConfigFlag"),
              Contains(walkRecord(1, 346, u"ParseXMLforConfigFlag",
                                  u" Node Name not supported RetryPassword")));
  EXPECT_EQ(nx::test::storedValues(), (StoredValues{{u"default|RetryPassword", 3}}));
}

// Undoes the fixture's COM initialization. The result, started as success, must turn to failure
// with code 3 and no record written. Initializing again at the end keeps the fixture's TearDown
// call to CoUninitialize balanced.
TEST_F(WalkTest, WithoutComTheDocumentClassCannotBeCreated) {
  CoUninitialize();
  OpResult r{true, true, 0};
  parseXML(settings(u"<Site id=\"1\" value=\"1\"/>"), sites_, r);
  EXPECT_FALSE(r.succeeded);
  EXPECT_EQ(r.errorCode, 3u);
  EXPECT_THAT(log_.records(), IsEmpty());
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
}

// A null document goes straight to ParseXMLforConfigFlag; the result starts as success, so the
// test sees it overwritten with failure code 1.
TEST_F(WalkTest, NoDocumentIsCodeOne) {
  OpResult r{true, true, 0};
  ParseXMLforConfigFlag(nullptr, sites_, r);
  EXPECT_FALSE(r.succeeded);
  EXPECT_EQ(r.errorCode, 1u);
}

}  // namespace
