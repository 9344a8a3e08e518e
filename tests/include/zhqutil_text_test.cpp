// The pure text rules of the suite state: the "affid" split, the language under which the
// criteria values are looked up, and the C runtime's number conversion.
#include <gtest/gtest.h>

#include <climits>

#include "NxUtilText.h"
#include "ZhqUtil.h"

namespace {

// One row: the raw "affid" text and the two parts expected from it.
struct SplitCase {
  const char16_t* value;
  const char16_t* affId;
  const char16_t* buildId;
};

class AffiliateSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AffiliateSplitTest, SplitsAtTheFirstDash) {
  const auto parts = nx::suite::splitAffiliateValue(GetParam().value);
  EXPECT_EQ(parts.affId, GetParam().affId);
  EXPECT_EQ(parts.buildId, GetParam().buildId);
}

// Rows: no dash gives the whole text as affId and an empty buildId; a leading or trailing dash
// leaves the matching side empty; a later dash stays in buildId; empty text gives two empty parts.
INSTANTIATE_TEST_SUITE_P(Values, AffiliateSplitTest,
                         ::testing::Values(SplitCase{u"1234-5678", u"1234", u"5678"},
                                           SplitCase{u"1234", u"1234", u""},
                                           SplitCase{u"12-34-56", u"12", u"34-56"},
                                           SplitCase{u"-5678", u"", u"5678"},
                                           SplitCase{u"1234-", u"1234", u""},
                                           SplitCase{u"", u"", u""}));

struct LanguageCase {
  const char16_t* language;
  const char16_t* lookedUpAs;
};

class CriteriaLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

// Listed variants map to their table language whatever their case or separator, so "es_PE" and
// "ES_CO" both give es-mx. Anything without a row comes back unchanged, case included.
TEST_P(CriteriaLanguageTest, NormalisesOnlyWhatTheTablesName) {
  EXPECT_EQ(nx::suite::criteriaLanguage(GetParam().language), GetParam().lookedUpAs);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CriteriaLanguageTest,
    ::testing::Values(LanguageCase{u"JP", u"ja"}, LanguageCase{u"jp", u"ja"},
                      LanguageCase{u"EN-NZ", u"en-au"}, LanguageCase{u"en-sg", u"en-au"},
                      LanguageCase{u"es_PE", u"es-mx"}, LanguageCase{u"ES_CO", u"es-mx"},
                      LanguageCase{u"zh-HK", u"zh-tw"}, LanguageCase{u"fr-ch", u"fr"},
                      // No row: kept exactly as given, case included.
                      LanguageCase{u"En-Gb", u"En-Gb"}, LanguageCase{u"es-pe", u"es-pe"},
                      LanguageCase{u"ES-PE", u"ES-PE"}, LanguageCase{u"jpn", u"jpn"},
                      LanguageCase{u"", u""}));

struct NumberCase {
  const char16_t* text;
  int value;
};

class WtoiTest : public ::testing::TestWithParam<NumberCase> {};

// Like the C runtime's conversion, wtoi skips leading whitespace, takes one sign and stops at the
// first non-digit. "- 5" gives 0 because the sign must touch a digit, and values beyond int range
// clamp to INT_MAX or INT_MIN, as the rows show.
TEST_P(WtoiTest, ReadsLeadingDecimalDigits) {
  EXPECT_EQ(nx::suite::wtoi(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, WtoiTest,
                         ::testing::Values(NumberCase{u"1234", 1234}, NumberCase{u"  \t-17x", -17},
                                           NumberCase{u"+8", 8}, NumberCase{u"abc", 0},
                                           NumberCase{u"", 0}, NumberCase{u"- 5", 0},
                                           NumberCase{u"12 34", 12},
                                           NumberCase{u"2147483647", INT_MAX},
                                           NumberCase{u"99999999999", INT_MAX},
                                           NumberCase{u"-2147483648", INT_MIN},
                                           NumberCase{u"-99999999999", INT_MIN}));

}  // namespace
