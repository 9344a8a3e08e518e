// How a command line falls apart into the program token and the arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nxwin/process.h"
#include "nxwin/text.h"

using nx::process::splitArguments;
using nx::process::splitProgramToken;
using ::testing::ElementsAreArray;

namespace {

struct SplitCase {
  const char16_t* tail;
  std::vector<std::u16string> expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << nx::text::toUtf8(c.tail); }

class ArgumentSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ArgumentSplitTest, SplitsAsWindowsProgramsDo) {
  EXPECT_THAT(splitArguments(GetParam().tail), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ArgumentSplitTest,
    ::testing::Values(
        // The documented examples of Windows' argument parsing.
        SplitCase{uR"("a b c" d e)", {u"a b c", u"d", u"e"}},
        SplitCase{uR"("ab\"c" "\\" d)", {u"ab\"c", u"\\", u"d"}},
        SplitCase{uR"(a\\\b d"e f"g h)", {uR"(a\\\b)", u"de fg", u"h"}},
        SplitCase{uR"(a\\\"b c d)", {uR"(a\"b)", u"c", u"d"}},
        SplitCase{uR"(a\\\\"b c" d e)", {uR"(a\\b c)", u"d", u"e"}},
        SplitCase{uR"(a"b"" c d)", {u"ab\" c d"}},
        // Blanks and tabs, runs of them, none at all.
        SplitCase{u"", {}},
        SplitCase{u" \t ", {}},
        SplitCase{u"\ta \t b\t", {u"a", u"b"}},
        // Empty and unterminated groups; a quote in the middle of a word.
        SplitCase{uR"(x "" y)", {u"x", u"", u"y"}},
        SplitCase{uR"("a b)", {u"a b"}},
        SplitCase{uR"(pre"mid dle"post)", {u"premid dlepost"}},
        SplitCase{uR"(""")", {u"\""}},
        // Backslashes away from quotes are literal, also at the very end.
        SplitCase{uR"(C:\dir\ C:\dir\\)", {uR"(C:\dir\)", uR"(C:\dir\\)"}},
        SplitCase{uR"("C:\dir\\" next)", {uR"(C:\dir\)", u"next"}},
        // The installer's own command line.
        SplitCase{uR"("C:\Program Files\Norvex\ZHQ\custom_uninstall\nxocena.inf" /install /DoNotDeleteSetupFiles)",
                  {uR"(C:\Program Files\Norvex\ZHQ\custom_uninstall\nxocena.inf)", u"/install",
                   u"/DoNotDeleteSetupFiles"}},
        // What a shell would act on is plain text here.
        SplitCase{uR"(a&b;c $(touch x) `id` 'q' | > <)",
                  {u"a&b;c", u"$(touch", u"x)", u"`id`", u"'q'", u"|", u">", u"<"}}));

struct TokenCase {
  const char16_t* line;
  const char16_t* program;
  bool quoted;
  const char16_t* rest;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << nx::text::toUtf8(c.line); }

class ProgramTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ProgramTokenTest, TakesTheFirstTokenWithoutEscapes) {
  const auto token = splitProgramToken(GetParam().line);
  EXPECT_EQ(token.program, GetParam().program);
  EXPECT_EQ(token.quoted, GetParam().quoted);
  EXPECT_EQ(token.rest, GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ProgramTokenTest,
    ::testing::Values(TokenCase{uR"("C:\a b\x.exe" y)", uR"(C:\a b\x.exe)", true, u" y"},
                      TokenCase{uR"(C:\a\x.exe y z)", uR"(C:\a\x.exe)", false, u" y z"},
                      TokenCase{u"  x.exe", u"x.exe", false, u""},
                      // A backslash does not escape the closing quote of the program.
                      TokenCase{uR"("C:\a\"b c)", uR"(C:\a\)", true, u"b c"},
                      TokenCase{uR"("C:\open end)", uR"(C:\open end)", true, u""},
                      TokenCase{uR"("x"y z)", u"x", true, u"y z"}));

}  // namespace
