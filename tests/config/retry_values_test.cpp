// The "default" site's retry and pass-through settings.
#include "ConfigDocumentFixture.h"
#include "ConfigWalk.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nx::test::Record;
using nx::test::StoredValues;
using nx::test::walkRecord;

// Builds an expected GetRetryValues record with the function-name prefix in its text.
Record retry(DWORD severity, DWORD line, const std::u16string& text) {
  return walkRecord(severity, line, u"GetRetryValues", text);
}

class RetryValuesTest : public nx::test::ConfigDocumentTest {
 protected:
  // The default site without a value attribute, so only what GetRetryValues stores reaches the
  // registry.
  void parseDefaultSite(const std::u16string& children) {
    parse(u"<ConfigurationSettings><Site id=\"default\">" + children +
          u"</Site></ConfigurationSettings>");
  }
  std::vector<Record> retryRecords() const { return recordsOf(u"CNxOCRollback::GetRetryValues"); }
};

// Each child item gets a get_item record and each element a get_nodeName record. The three known
// names then get a getAttribute record numbered per setting (437 FireCorePassThru, 452
// RetryPassword, 468 InvalidPassword). The comment stops after get_item, and Other stops after
// get_nodeName. " 5x" is stored as 5, as _wtoi reads it.
TEST_F(RetryValuesTest, EachSettingIsWrittenWithItsRecords) {
  parseDefaultSite(u"<FireCorePassThru enabled=\"1\"/><!-- note --><RetryPassword NumTries=\"3\"/>"
                   u"<InvalidPassword NumTries=\" 5x\"/><Other NumTries=\"9\"/>");
  EXPECT_THAT(retryRecords(),
              ElementsAre(retry(3, 385, u"Enetered in GetRetryValues"),
                          retry(3, 397, u"get_childNodes Node Passed"),
                          retry(3, 412, u"get_item Node Passed"),
                          retry(3, 425, u"get_nodeName  Passed"),
                          retry(3, 437, u"getAttribute  Passed"),
                          // The comment: an item, but no element.
                          retry(3, 412, u"get_item Node Passed"),
                          retry(3, 412, u"get_item Node Passed"),
                          retry(3, 425, u"get_nodeName  Passed"),
                          retry(3, 452, u"getAttribute  Passed"),
                          retry(3, 412, u"get_item Node Passed"),
                          retry(3, 425, u"get_nodeName  Passed"),
                          retry(3, 468, u"getAttribute  Passed"),
                          retry(3, 412, u"get_item Node Passed"),
                          retry(3, 425, u"get_nodeName  Passed")));
  EXPECT_EQ(nx::test::storedValues(), (StoredValues{{u"default|FireCorePassThru", 1},
                                                    {u"default|RetryPassword", 3},
                                                    {u"default|InvalidPassword", 5}}));
}

// FireCorePassThru reads enabled, and the two password settings read NumTries. Each of the first
// three elements lacks its attribute and yields one failure record, numbered per setting and in
// document order.
TEST_F(RetryValuesTest, AMissingAttributeIsAFailureOfItsOwnLine) {
  parseDefaultSite(u"<FireCorePassThru NumTries=\"1\"/><RetryPassword enabled=\"1\"/>"
                   u"<InvalidPassword/><RetryPassword NumTries=\"\"/>");
  std::vector<DWORD> failures;
  for (const auto& r : retryRecords())
    if (r.severity == 4) failures.push_back(r.line);
  EXPECT_EQ(failures, (std::vector<DWORD>{441, 456, 472}));
  // An empty attribute is there: it stores 0.
  EXPECT_EQ(nx::test::storedValues(), (StoredValues{{u"default|RetryPassword", 0}}));
}

// Lower- and upper-case spellings are not matched, and the second RetryPassword overwrites the
// first, leaving 4.
TEST_F(RetryValuesTest, NamesAreCaseSensitiveAndTheLastOfTwoWins) {
  parseDefaultSite(u"<retrypassword NumTries=\"7\"/><RetryPassword NumTries=\"3\"/>"
                   u"<RetryPassword NumTries=\"4\"/><FIRECOREPASSTHRU enabled=\"1\"/>");
  EXPECT_EQ(nx::test::storedValues(), (StoredValues{{u"default|RetryPassword", 4}}));
}

// "Default" is not "default", so neither site reaches GetRetryValues; neither has a value either,
// so nothing is stored.
TEST_F(RetryValuesTest, OnlyTheSiteWithIdDefaultCarriesThem) {
  parse(u"<ConfigurationSettings><Site id=\"Default\"><RetryPassword NumTries=\"3\"/></Site>"
        u"<Site id=\"1\"><RetryPassword NumTries=\"3\"/></Site></ConfigurationSettings>");
  EXPECT_THAT(retryRecords(), IsEmpty());
  EXPECT_THAT(nx::test::storedValues(), IsEmpty());
}

// A null element gives the entry record and one failure record, nothing more.
TEST_F(RetryValuesTest, NoElementIsRecorded) {
  GetRetryValues(nx::com::ComPtr<IXMLDOMElement>());
  EXPECT_THAT(log_.records(), ElementsAre(retry(3, 385, u"Enetered in GetRetryValues"),
                                          retry(4, 388, u" IXMLDOMElement is NULL ")));
}

}  // namespace
