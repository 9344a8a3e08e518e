/*
 * Checks the site-to-language table that initSiteLangMap fills and GetLangCodefromSiteId reads.
 * Lookups match the id text exactly, so an id that is padded, starts with a zero, differs in case,
 * has no row or is empty gives an empty code.
 */
#include <gtest/gtest.h>

#include "SiteLangTable.h"

namespace {

struct SiteCase {
  const char16_t* siteId;
  const char16_t* langCode;
};

class SiteLangTableTest : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteLangTableTest, LooksUpSiteIdsAsExactText) {
  SiteLangMap table;
  initSiteLangMap(table);
  EXPECT_EQ(GetLangCodefromSiteId(table, GetParam().siteId), GetParam().langCode);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SiteLangTableTest,
    ::testing::Values(SiteCase{u"1", u"en-us"}, SiteCase{u"10", u"en-ca"},
                      SiteCase{u"11", u"ja"}, SiteCase{u"12", u"fr-ca"},
                      SiteCase{u"18", u"zh-cn"}, SiteCase{u"50", u"ru"}, SiteCase{u"51", u"el"},
                      SiteCase{u"59", u"sr"}, SiteCase{u"default", u"default"},
                      // Ids without a row, and ids that only look like one.
                      SiteCase{u"4", u""}, SiteCase{u"13", u""}, SiteCase{u"54", u""},
                      SiteCase{u"010", u""}, SiteCase{u" 10", u""}, SiteCase{u"Default", u""},
                      SiteCase{u"", u""}));

// Rows also carry a country: site 2 has uk and the default row an empty one.
TEST(SiteLangTable, HoldsEverySiteOfTheSuiteOnce) {
  SiteLangMap table;
  initSiteLangMap(table);
  EXPECT_EQ(table.size(), 33u);
  EXPECT_EQ(table.at(u"2").country, u"uk");
  EXPECT_EQ(table.at(u"default").country, u"");
}

// initSiteLangMap leaves a row already in the map alone and still adds the missing ones, so site 1
// keeps "xx" while site 2 gets en-gb.
TEST(SiteLangTable, KeepsARowThatWasAlreadyThere) {
  SiteLangMap table;
  table.emplace(u"1", SiteLangEntry{u"xx", u"zz"});
  initSiteLangMap(table);
  EXPECT_EQ(GetLangCodefromSiteId(table, u"1"), u"xx");
  EXPECT_EQ(GetLangCodefromSiteId(table, u"2"), u"en-gb");
}

}  // namespace
