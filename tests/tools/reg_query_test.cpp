/*
 * Tests that reg query prints keys, values, searches and errors in the text layout the expected
 * strings pin down. The fixture builds HKLM\SOFTWARE\Q with one value of each type, a default
 * value and two subkeys, Sub1 with a value and Sub2 holding only Leaf. Each test runs reg as a
 * command and compares the exit code and the whole stdout or stderr text, so spacing, blank lines
 * and ordering all count.
 */
#include <gtest/gtest.h>

#include "RegToolHelpers.h"
#include "TempMachine.h"

using nx::test::reg;

namespace {

class RegQueryTest : public nx::test::MachineTest {
 protected:
  void SetUp() override {
    // Values are added in this order, and kValues expects the listing in the same order.
    const std::vector<std::vector<std::string>> adds = {
        {"/ve", "/d", "def"},
        {"/v", "Str", "/d", "hello world"},
        {"/v", "Num", "/t", "REG_DWORD", "/d", "10"},
        {"/v", "Big", "/t", "REG_QWORD", "/d", "0x100000000"},
        {"/v", "Bin", "/t", "REG_BINARY", "/d", "01ab"},
        {"/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "a\\0b"},
        {"/v", "Exp", "/t", "REG_EXPAND_SZ", "/d", "%PATH%"},
        {"/v", "None", "/t", "REG_NONE"},
    };
    for (const auto& a : adds) {
      std::vector<std::string> args = {"add", "HKLM\\SOFTWARE\\Q"};
      args.insert(args.end(), a.begin(), a.end());
      // /f is appended to every add so that none of them can stop to ask about overwriting.
      args.push_back("/f");
      ASSERT_EQ(reg(args).rc, 0) << a[1];
    }
    ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Q\\Sub1", "/v", "x", "/d", "1"}).rc, 0);
    // Sub2 comes into being as Leaf's parent, without values.
    ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Q\\Sub2\\Leaf", "/v", "x", "/d", "2"}).rc, 0);
  }
};

// Each value line is four spaces, the name, four spaces, the type, four spaces and the data: 10
// shows as 0xa, binary as upper-case hex, multi-strings joined with \0, and the REG_NONE added
// without /d shows as 0000.
constexpr const char* kValues =
    "    (Default)    REG_SZ    def\n"
    "    Str    REG_SZ    hello world\n"
    "    Num    REG_DWORD    0xa\n"
    "    Big    REG_QWORD    0x100000000\n"
    "    Bin    REG_BINARY    01AB\n"
    "    Multi    REG_MULTI_SZ    a\\0b\n"
    "    Exp    REG_EXPAND_SZ    %PATH%\n"
    "    None    REG_NONE    0000\n";

// A plain query lists the key's values, then a blank line, then only its direct subkeys, so Leaf
// does not appear; the lower-case root in the second query is printed as HKEY_LOCAL_MACHINE.
TEST_F(RegQueryTest, ListsValuesThenSubkeysInRegExeLayout) {
  const auto r = reg({"query", "HKLM\\SOFTWARE\\Q"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, std::string("\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Q\n") + kValues +
                       "\n"
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub1\n"
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub2\n");
  // A key without values shows only its subkeys.
  EXPECT_EQ(reg({"query", "hkey_local_machine\\SOFTWARE\\Q\\Sub2"}).out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub2\\Leaf\n");
}

// With /s, each key with values is printed followed by a blank line; Sub2 has no values, so only
// Sub1 and Sub2\Leaf appear below Q.
TEST_F(RegQueryTest, RecursiveListingShowsEveryKey) {
  const auto r = reg({"query", "HKLM\\SOFTWARE\\Q", "/s"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, std::string("\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Q\n") + kValues +
                       "\n"
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub1\n"
                       "    x    REG_SZ    1\n"
                       "\n"
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub2\\Leaf\n"
                       "    x    REG_SZ    2\n"
                       "\n");
}

TEST_F(RegQueryTest, RecursiveListingOfAKeyWithOnlySubkeysNamesOnlyThem) {
  // Adding Inner creates Empty as its parent; deleting Inner then leaves Empty with no values and
  // no subkeys.
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Q\\Sub2\\Empty\\Inner", "/v", "y", "/d", "3"}).rc, 0);
  ASSERT_EQ(reg({"delete", "HKLM\\SOFTWARE\\Q\\Sub2\\Empty\\Inner", "/f"}).rc, 0);
  const auto r = reg({"query", "HKLM\\SOFTWARE\\Q\\Sub2", "/s"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // Sub2 itself is not named; an empty leaf still is, each followed by a blank line.
  EXPECT_EQ(r.out,
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub2\\Empty\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub2\\Leaf\n"
            "    x    REG_SZ    2\n"
            "\n");
}

TEST_F(RegQueryTest, SingleValuesAndSearches) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string out;
  };
  // /ve on Sub1, which has no default value, still succeeds and prints "(value not set)"; -V is
  // accepted like /v, /se sets the separator for multi-strings, and /v with /s searches the
  // subtree, ending with a match count and exit code 1 when nothing matches.
  const Case cases[] = {
      {{"query", "HKLM\\SOFTWARE\\Q", "/v", "Num"},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Q\n    Num    REG_DWORD    0xa\n\n"},
      {{"query", "HKLM\\SOFTWARE\\Q", "/ve"},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Q\n    (Default)    REG_SZ    def\n\n"},
      {{"query", "HKLM\\SOFTWARE\\Q\\Sub1", "/ve"},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub1\n    (Default)    REG_SZ    (value not set)\n\n"},
      {{"query", "HKLM\\SOFTWARE\\Q", "-V", "Multi", "/se", ","},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Q\n    Multi    REG_MULTI_SZ    a,b\n\n"},
      {{"query", "HKLM\\SOFTWARE\\Q", "/v", "x", "/s"},
       0,
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub1\n    x    REG_SZ    1\n\n"
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Q\\Sub2\\Leaf\n    x    REG_SZ    2\n\n"
       "End of search: 2 match(es) found.\n"},
      {{"query", "HKLM\\SOFTWARE\\Q", "/v", "nothing", "/s"},
       1,
       "\nEnd of search: 0 match(es) found.\n"},
  };
  for (const auto& c : cases) {
    const auto r = reg(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args[2] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[2];
  }
}

TEST_F(RegQueryTest, ErrorsUseRegExeTextsAndExitCodeOne) {
  const std::string notFound =
      "ERROR: The system was unable to find the specified registry key or value.\n";
  const std::string syntax = "ERROR: Invalid syntax.\nType \"REG QUERY /?\" for usage.\n";
  const std::string keyName = "ERROR: Invalid key name.\nType \"REG QUERY /?\" for usage.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An unknown root, a remote \\host name and an empty component from a doubled backslash are
  // key-name errors; conflicting, repeated, dangling or unknown switches are syntax errors, and an
  // unknown or missing command gets the general usage hint.
  const Case cases[] = {
      {{"query", "HKLM\\SOFTWARE\\Missing"}, notFound},
      {{"query", "HKLM\\SOFTWARE\\Q", "/v", "Missing"}, notFound},
      {{"query", "HKXX\\SOFTWARE"}, keyName},
      {{"query", "\\\\host\\HKLM\\SOFTWARE"}, keyName},
      {{"query", "HKLM\\SOFTWARE\\\\Q"}, keyName},
      {{"query"}, syntax},
      {{"query", "HKLM\\SOFTWARE\\Q", "/v", "Str", "/ve"}, syntax},
      {{"query", "HKLM\\SOFTWARE\\Q", "/v"}, syntax},
      {{"query", "HKLM\\SOFTWARE\\Q", "/s", "/s"}, syntax},
      {{"query", "HKLM\\SOFTWARE\\Q", "/bogus"}, syntax},
      {{"query", "HKLM\\SOFTWARE\\Q", "/reg:32", "/reg:64"}, syntax},
      {{"frobnicate"}, "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n"},
      {{}, "ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n"},
  };
  for (const auto& c : cases) {
    const auto r = reg(c.args);
    // The last argument labels a failing case; an empty argument list is labelled "(none)".
    const std::string what = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(r.rc, 1) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
  }
}

TEST_F(RegQueryTest, HelpAndViews) {
  auto r = reg({"query", "/?"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.out.starts_with("REG QUERY KeyName")) << r.out;
  // Help for a command and for reg itself exits 0.
  EXPECT_EQ(reg({"/?"}).rc, 0);

  // A value added through the 32-bit view is found only with /reg:32 or under the explicit
  // WOW6432Node path; the default view behaves like /reg:64 and misses it.
  ASSERT_EQ(reg({"add", "HKLM\\SOFTWARE\\Q", "/v", "Narrow", "/d", "32", "/reg:32"}).rc, 0);
  EXPECT_EQ(reg({"query", "HKLM\\SOFTWARE\\Q", "/v", "Narrow", "/reg:32"}).rc, 0);
  EXPECT_EQ(reg({"query", "HKLM\\SOFTWARE\\Q", "/v", "Narrow"}).rc, 1);
  EXPECT_EQ(reg({"query", "HKLM\\SOFTWARE\\Q", "/v", "Narrow", "/reg:64"}).rc, 1);
  EXPECT_EQ(reg({"query", "HKLM\\SOFTWARE\\WOW6432Node\\Q", "/v", "Narrow"}).rc, 0);
}

}  // namespace
