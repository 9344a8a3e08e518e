// The printf-style formatter: Windows wide-printf rules, checked against a table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "WideFormat.h"
#include "nxwin/text.h"

namespace {

using nx::format::format;
using nx::format::formatTo;

// One table row: name labels the test, actual is the formatter's output, computed when the table
// is built, and expected is the wanted text.
struct Case {
  const char* name;
  std::u16string actual;
  std::u16string expected;
};

// Lets gtest print a failing row by its name instead of dumping its raw strings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WideFormatTable : public ::testing::TestWithParam<Case> {};

TEST_P(WideFormatTable, FormatsAsWindowsWidePrintf) {
  // Both sides go through toUtf8 so a mismatch prints as readable text rather than as char16_t
  // code units.
  EXPECT_EQ(nx::text::toUtf8(GetParam().actual), nx::text::toUtf8(GetParam().expected));
}

// Typed null pointers, so each null row passes a wide or a narrow string pointer for its
// conversion.
const char16_t* const kNullWide = nullptr;
const char* const kNullNarrow = nullptr;

// All formatting happens while the table is built; the test only compares. Worked rows: %hu of
// 70000 keeps 16 bits, 70000 − 65536 = 4464; %hd of 65535 reads those bits as signed, −1; %.70u of
// 12 pads the two digits with 68 zeros; %05d of −42 puts the sign before the zeros, "-0042".
INSTANTIATE_TEST_SUITE_P(
    Conversions, WideFormatTable,
    ::testing::Values(
        // Strings: %s is wide in a wide format, %hs narrow, %ls wide, %S narrow.
        Case{"wide %s", format(u"[%s]", u"abc"), u"[abc]"},
        Case{"narrow %hs widens bytes", format(u"[%hs]", "caf\xE9"), u"[caf\u00E9]"},
        Case{"wide %ls", format(u"%ls", u"x\u20ACy"), u"x\u20ACy"},
        Case{"%S is narrow", format(u"%S", "n"), u"n"},
        Case{"null wide string", format(u"%s", kNullWide), u"(null)"},
        Case{"null narrow string", format(u"%hs", kNullNarrow), u"(null)"},
        Case{"string width right", format(u"[%5s]", u"ab"), u"[   ab]"},
        Case{"string width left", format(u"[%-5s]", u"ab"), u"[ab   ]"},
        Case{"string precision", format(u"[%.2s]", u"abcdef"), u"[ab]"},
        Case{"star width and precision", format(u"[%*.*s]", 6, 3, u"abcdef"), u"[   abc]"},
        Case{"negative star width left-justifies", format(u"[%*s]", -4, u"a"), u"[a   ]"},
        // Characters.
        Case{"wide %c", format(u"%c", char16_t(0x20AC)), u"\u20AC"},
        Case{"narrow %hc", format(u"%hc", '\xE9'), u"\u00E9"},
        Case{"wide %lc", format(u"%lc", char16_t(u'z')), u"z"},
        // Integers: "l" is 32-bit, "ll" and "I64" 64-bit, "h" 16-bit.
        Case{"%d negative", format(u"%d", -42), u"-42"},
        Case{"%i", format(u"%i", 7), u"7"},
        Case{"%u max", format(u"%u", 4294967295u), u"4294967295"},
        Case{"%lu is 32-bit", format(u"%lu|%lu", DWORD(1), DWORD(2)), u"1|2"},
        Case{"%ld", format(u"%ld", LONG(-5)), u"-5"},
        Case{"%hu cuts to 16 bits", format(u"%hu", 70000), u"4464"},
        Case{"%hd", format(u"%hd", 65535), u"-1"},
        Case{"%02hu pads", format(u"%02hu", WORD(7)), u"07"},
        Case{"%0.3lu precision", format(u"%0.3lu", DWORD(7)), u"007"},
        Case{"%5lu", format(u"[%5lu]", DWORD(42)), u"[   42]"},
        Case{"%08X", format(u"%08X", 0xBEEFu), u"0000BEEF"},
        Case{"%x", format(u"%x", 0xABCDu), u"abcd"},
        Case{"%#x", format(u"%#x", 255u), u"0xff"},
        Case{"%#X zero has no prefix", format(u"%#X", 0u), u"0"},
        Case{"%o", format(u"%o", 8u), u"10"},
        Case{"%#o", format(u"%#o", 8u), u"010"},
        Case{"%I64d", format(u"%I64d", std::int64_t(-9000000000)), u"-9000000000"},
        Case{"%lld", format(u"%lld", 9000000000LL), u"9000000000"},
        Case{"%llu", format(u"%llu", 18446744073709551615ULL), u"18446744073709551615"},
        Case{"%I64X", format(u"%I64X", std::uint64_t(0x123456789AULL)), u"123456789A"},
        Case{"%d minimum int", format(u"%d", INT32_MIN), u"-2147483648"},
        // Flags.
        Case{"plus", format(u"%+d|%+d", 3, -3), u"+3|-3"},
        Case{"space", format(u"[% d]", 3), u"[ 3]"},
        Case{"zero pad negative", format(u"%05d", -42), u"-0042"},
        Case{"left beats zero", format(u"[%-05d]", 42), u"[42   ]"},
        Case{"precision turns off zero pad", format(u"[%06.3d]", 5), u"[   005]"},
        Case{"precision beyond 64 digits", format(u"%.70u", 12u), std::u16string(68, u'0') + u"12"},
        Case{"precision 0 of zero is empty", format(u"[%.0d]", 0), u"[]"},
        Case{"plus ignored for unsigned", format(u"%+u", 3u), u"3"},
        // Others.
        Case{"percent", format(u"100%%"), u"100%"},
        Case{"pointer is 16 upper-case digits", format(u"%p", reinterpret_cast<void*>(0xABCDEFull)),
             u"0000000000ABCDEF"},
        Case{"double", format(u"%.2f", 3.14159), u"3.14"},
        Case{"unknown conversion printed as is", format(u"a%yb"), u"a%yb"},
        Case{"%n is not honoured", format(u"a%nb"), u"a%nb"},
        Case{"conversion cut by end of format", format(u"abc%"), u"abc%"},
        Case{"several arguments in order",
             format(u"%s: %lu of %d (%hs)", u"copy", DWORD(3), -1, "x"), u"copy: 3 of -1 (x)"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // gtest accepts only letters, digits and underscores in test names, so every other character
      // becomes '_'.
      std::string name;
      // The cast to unsigned char keeps isalnum defined for bytes above 0x7F.
      for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      // The index keeps names distinct when rows differ only in punctuation; "%d negative" at
      // index 14 becomes "_d_negative_14".
      return name + "_" + std::to_string(info.index);
    });

TEST(WideFormatBuffer, CutsToTheBufferAndReportsTheWholeLength) {
  char16_t buffer[6];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // "abcdef-12" is nine characters; six slots hold five of them plus the terminator.
  const std::size_t length = formatTo(buffer, 6, u"%s-%d", u"abcdef", 12);
  // The return value is the length of the whole text, not the number of characters stored.
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(std::u16string(buffer), u"abcde");
}

TEST(WideFormatBuffer, ExactFitKeepsTheTerminator) {
  char16_t buffer[4];
  // Three characters and the terminator fill all four slots, so nothing is cut.
  EXPECT_EQ(formatTo(buffer, 4, u"%s", u"abc"), 3u);
  EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST(WideFormatBuffer, SizeOneHoldsOnlyTheTerminatorAndSizeZeroWritesNothing) {
  char16_t buffer[2] = {u'#', u'#'};
  // With room for one slot, only the terminator is stored, and the full length 3 is still
  // reported.
  EXPECT_EQ(formatTo(buffer, 1, u"abc"), 3u);
  EXPECT_EQ(buffer[0], u'\0');
  buffer[0] = u'#';
  // Size zero stores nothing at all, not even a terminator, so buffer[0] keeps its '#'.
  EXPECT_EQ(formatTo(buffer, 0, u"abc"), 3u);
  EXPECT_EQ(buffer[0], u'#');
}

TEST(WideFormatBuffer, PaddingIsCutLikeText) {
  char16_t buffer[4];
  // "%8d" of 1 is seven blanks and "1", length 8; four slots keep three blanks and the terminator.
  EXPECT_EQ(formatTo(buffer, 4, u"%8d", 1), 8u);
  EXPECT_EQ(std::u16string(buffer), u"   ");
}

TEST(WideFormatString, GrowsPastAnyFixedSize) {
  const std::u16string big(10000, u'x');
  // Ten thousand characters plus the two brackets give 10002, so the string form is not bound to a
  // fixed buffer.
  EXPECT_EQ(format(u"<%s>", big.c_str()).size(), 10002u);
}

TEST(WideFormatString, NullFormatGivesEmptyText) { EXPECT_EQ(format(nullptr), u""); }

// Precision 3 stops reading after three characters, so the array needs no terminator.
TEST(WideFormatString, PrecisionBoundsTheReadOfAnUnterminatedString) {
  const char16_t unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(format(u"%.3s", unterminated), u"abc");
}

}  // namespace
