// VerifyVersionInfoW and VerSetConditionMask against the machine's OS profile, and
// IsWow64Process.
#include <gtest/gtest.h>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/sync.h"
#include "nxwin/version.h"

namespace {

// One requirement for verify: a VER_* type bit paired with the VER_* condition its field is
// compared by.
struct Check {
  DWORD type;
  BYTE condition;
};

// Builds a record and mask from (type, condition) pairs and the record's numbers.
BOOL verify(std::initializer_list<Check> checks, DWORD major, DWORD minor, WORD spMajor = 0,
            WORD spMinor = 0, DWORD platform = 0, DWORD build = 0) {
  // Fields left unset stay zero, and only fields whose type bit ends up in the mask are compared,
  // so a check on VER_BUILDNUMBER alone ignores the zero major and minor. Each pair is ORed into
  // the type mask and also placed in the condition mask through VerSetConditionMask, so the two
  // masks always name the same types.
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.wServicePackMajor = spMajor;
  info.wServicePackMinor = spMinor;
  info.dwPlatformId = platform;
  info.dwBuildNumber = build;
  DWORD mask = 0;
  ULONGLONG conditions = 0;
  for (const Check& c : checks) {
    mask |= c.type;
    conditions = VerSetConditionMask(conditions, c.type, c.condition);
  }
  return VerifyVersionInfoW(&info, mask, conditions);
}

// A type's shift is three times its bit index: VER_MINORVERSION (0x1, index 0) lands at 0,
// VER_MAJORVERSION (0x2, index 1) at 3, VER_PLATFORMID (0x8, index 3) at 9, VER_SERVICEPACKMAJOR
// (0x20, index 5) at 15 and VER_PRODUCT_TYPE (0x80, index 7) at 21. Each slot holds the condition
// value, such as 1 for VER_EQUAL, 3 for VER_GREATER_EQUAL or 4 for VER_LESS.
TEST(VerSetConditionMaskTest, ThreeBitsPerTypeAtItsIndex) {
  EXPECT_EQ(VerSetConditionMask(0, VER_MINORVERSION, VER_EQUAL), 0x1u);
  EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), 0x3u << 3);
  EXPECT_EQ(VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL), 0x1u << 9);
  EXPECT_EQ(VerSetConditionMask(0, VER_SERVICEPACKMAJOR, VER_EQUAL), 0x1u << 15);
  EXPECT_EQ(VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_LESS), 0x4ull << 21);
  // Several types at once; a later call replaces a type's condition; zero changes nothing.
  const ULONGLONG both = VerSetConditionMask(0, VER_MAJORVERSION | VER_MINORVERSION, VER_LESS);
  // Both fields get VER_LESS (4): 4 at shift 3 plus 4 at shift 0 gives 0x24.
  EXPECT_EQ(both, (0x4u << 3) | 0x4u);
  // The minor slot is overwritten rather than ORed, so 0x24 becomes 0x21 and not 0x25.
  EXPECT_EQ(VerSetConditionMask(both, VER_MINORVERSION, VER_EQUAL), (0x4u << 3) | 0x1u);
  EXPECT_EQ(VerSetConditionMask(both, 0, VER_EQUAL), both);
  EXPECT_EQ(VerSetConditionMask(both, VER_MINORVERSION, 0), both);
}

// Windows 7 SP1 is 6.1 SP1, NT, build 7601.
class VerifyOnWindows7 : public ::testing::Test {
 protected:
  // Every test of this fixture checks against the profile named win7sp1, held for the fixture's
  // lifetime.
  nx::test::TempMachine machine_{"win7sp1"};
};

TEST_F(VerifyOnWindows7, ComparesSingleFields) {
  // Each verify call runs while the array is built, inside the fixture, and the loop below only
  // compares stored results.
  const struct {
    const char* name;
    BOOL expected;
    BOOL actual;
  } cases[] = {
      {"platform is NT", TRUE, verify({{VER_PLATFORMID, VER_EQUAL}}, 0, 0, 0, 0, VER_PLATFORM_WIN32_NT)},
      {"platform is not 9x", FALSE, verify({{VER_PLATFORMID, VER_EQUAL}}, 0, 0, 0, 0, VER_PLATFORM_WIN32_WINDOWS)},
      {"service pack 1", TRUE, verify({{VER_SERVICEPACKMAJOR, VER_EQUAL}}, 0, 0, 1)},
      {"not service pack 2", FALSE, verify({{VER_SERVICEPACKMAJOR, VER_EQUAL}}, 0, 0, 2)},
      {"minor below 2", TRUE, verify({{VER_MINORVERSION, VER_LESS}}, 0, 2)},
      {"minor not below 1", FALSE, verify({{VER_MINORVERSION, VER_LESS}}, 0, 1)},
      {"minor at most 1", TRUE, verify({{VER_MINORVERSION, VER_LESS_EQUAL}}, 0, 1)},
      {"major above 5", TRUE, verify({{VER_MAJORVERSION, VER_GREATER}}, 5, 0)},
      {"build 7601 or later", TRUE, verify({{VER_BUILDNUMBER, VER_GREATER_EQUAL}}, 0, 0, 0, 0, 0, 7601)},
      {"build not later than 7601", FALSE, verify({{VER_BUILDNUMBER, VER_GREATER}}, 0, 0, 0, 0, 0, 7601)},
  };
  for (const auto& c : cases) {
    // Names the failing case in the test output, since all cases share one EXPECT.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// The majors 6 and 5 differ, so the major decides and the service packs are never weighed. Only
// when major and minor are both equal does SP1 against the asked pack decide, so 6.1 SP1 passes
// and 6.1 SP2 fails.
TEST_F(VerifyOnWindows7, VersionLevelsCompareAsOneNumber) {
  const Check atLeast[] = {{VER_MAJORVERSION, VER_GREATER_EQUAL},
                           {VER_MINORVERSION, VER_GREATER_EQUAL},
                           {VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL}};
  // Each call builds a fresh list of the same three Checks, so every call asks all three levels.
  const auto atLeastVersion = [&](DWORD major, DWORD minor, WORD sp) {
    return verify({atLeast[0], atLeast[1], atLeast[2]}, major, minor, sp);
  };
  EXPECT_TRUE(atLeastVersion(5, 1, 3));   // 6.1 is later than XP SP3 though 1 < 3 in the SP field
  EXPECT_TRUE(atLeastVersion(6, 0, 2));   // later than Vista SP2
  EXPECT_TRUE(atLeastVersion(6, 1, 1));   // exactly 7 SP1
  EXPECT_FALSE(atLeastVersion(6, 1, 2));  // not 7 SP2
  EXPECT_FALSE(atLeastVersion(6, 2, 0));  // not Windows 8
  EXPECT_FALSE(atLeastVersion(10, 0, 0));
  // Strict conditions fail when every asked level is equal.
  EXPECT_FALSE(verify({{VER_MAJORVERSION, VER_GREATER}, {VER_MINORVERSION, VER_GREATER}}, 6, 1));
  // The majors are both 6, so the minors decide: 1 < 2, and VER_LESS holds.
  EXPECT_TRUE(verify({{VER_MAJORVERSION, VER_LESS}, {VER_MINORVERSION, VER_LESS}}, 6, 2));
}

TEST_F(VerifyOnWindows7, FailuresSetTheirErrors) {
  // Cleared first, so the expected code can only come from this failed check.
  SetLastError(0);
  EXPECT_FALSE(verify({{VER_MAJORVERSION, VER_EQUAL}}, 10, 0));
  EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);

  // An all-zero record with a valid size, so each invalid case below is refused because of its
  // pointer or masks, not its numbers.
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const ULONGLONG equal = VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL);
  const struct {
    const char* name;
    OSVERSIONINFOEXW* info;
    DWORD type;
    ULONGLONG conditions;
  } invalid[] = {
      {"null record", nullptr, VER_MAJORVERSION, equal},
      {"empty type mask", &info, 0, equal},
      {"empty condition mask", &info, VER_MAJORVERSION, 0},
      {"type without a condition", &info, VER_MAJORVERSION | VER_BUILDNUMBER, equal},
      {"AND on a number", &info, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_AND)},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so one case's error cannot satisfy the next.
    SetLastError(0);
    EXPECT_FALSE(VerifyVersionInfoW(c.info, c.type, c.conditions));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(VerifyOnWindows7, SuitesWithAndOr) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // With VER_OR the check passes when any asked suite bit is present, and with VER_AND only when
  // all are. OR being true and AND false means the profile has at least one of these two bits but
  // not both.
  info.wSuiteMask = VER_SUITE_SINGLEUSERTS | 0x0002;  // single-user terminal services and Enterprise
  EXPECT_TRUE(VerifyVersionInfoW(&info, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_OR)));
  EXPECT_FALSE(VerifyVersionInfoW(&info, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND)));
}

// Each profile answers its own platform family, version and service pack.
TEST(VerifyPerProfile, EveryProfileConfirmsItsOwnRecord) {
  for (const std::string& name : nx::machine::profileNames()) {
    SCOPED_TRACE(name);
    // Each profile gets its own TempMachine, built and dropped within one turn of the loop.
    nx::test::TempMachine machine(name);
    const auto& p = nx::machine::profile();
    // ASSERT ends the test if the current profile did not become the one named.
    ASSERT_EQ(p.name, name);
    EXPECT_TRUE(verify({{VER_MAJORVERSION, VER_EQUAL}, {VER_MINORVERSION, VER_EQUAL},
                        {VER_SERVICEPACKMAJOR, VER_EQUAL}, {VER_PLATFORMID, VER_EQUAL}},
                       p.majorVersion, p.minorVersion, p.servicePackMajor, 0, p.platformId));
    // A service pack one above the profile's own must fail equality.
    EXPECT_FALSE(verify({{VER_SERVICEPACKMAJOR, VER_EQUAL}}, 0, 0,
                        static_cast<WORD>(p.servicePackMajor + 1)));
  }
}

TEST(IsWow64ProcessTest, SixtyFourBitProgramsAreNeverUnderEmulation) {
  nx::test::TempMachine machine;
  // Starts as TRUE, so the call must actively write FALSE for the expectation to pass.
  BOOL wow64 = TRUE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_FALSE(wow64);
  EXPECT_FALSE(IsWow64Process(reinterpret_cast<HANDLE>(0x7777), &wow64));
  // Read straight after the failed call, before another API call can change the last error.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(IsWow64Process(GetCurrentProcess(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
