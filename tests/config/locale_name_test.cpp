// Locale identifiers to locale names through the system's LCIDToLocaleName.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LocaleName.h"
#include "LogCapture.h"
#include "TempMachine.h"

namespace {

using ::testing::ElementsAre;
using nx::test::Record;

// Every record here comes from ConvertLCIDtoLocale, with the NxOCRollBack source and the text
// taken as given.
Record rec(DWORD severity, DWORD line, const std::u16string& text) {
  return Record{severity, line, u"CNxOCRollback::ConvertLCIDtoLocale", u"NxOCRollBack", text};
}

void expectText(const OpTextResult& r, bool succeeded, const std::u16string& text, DWORD code) {
  EXPECT_EQ(r.succeeded, succeeded);
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(r.errorCode, code);
}

class LocaleNameTest : public nx::test::MachineTest {
 protected:
  nx::test::LogCapture log;
};

// The names keep the system's casing, en-US and fr-CA, unlike the lower-case codes of the site
// table.
TEST_F(LocaleNameTest, NamesALocaleAsTheSystemSpellsIt) {
  expectText(ConvertLCIDtoLocale(1033), true, u"en-US", 0);
  expectText(ConvertLCIDtoLocale(3084), true, u"fr-CA", 0);
  EXPECT_EQ(log.records().front(), rec(3, 762, u"Load library success"));
}

// 0x12345 has no locale name, so the call returns empty text, code 7, and a record quoting the
// system's error code.
TEST_F(LocaleNameTest, LcidWithoutANameFails) {
  expectText(ConvertLCIDtoLocale(0x12345), false, u"", 7);
  EXPECT_THAT(log.records(),
              ElementsAre(rec(3, 762, u"Load library success"),
                          rec(4, 773,
                              u"CNxOCRollback::ConvertLCIDtoLocaleFail in retreiving the Locale "
                              u"Name with error code::87")));
}

// On the "xpsp3" machine the library loads but the function is not found, giving the same code 7
// as an LCID without a name.
TEST(LocaleNameOnXp, SystemWithoutTheExportFails) {
  nx::test::TempMachine machine("xpsp3");
  nx::test::LogCapture log;
  expectText(ConvertLCIDtoLocale(1033), false, u"", 7);
  EXPECT_THAT(log.records(), ElementsAre(rec(3, 762, u"Load library success"),
                                         rec(4, 766, u"Error in GetProcAddress:: Error127")));
}

}  // namespace
