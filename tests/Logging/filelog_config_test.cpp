/*
 * Checks how the file logger takes its settings at Init. Values written with writeSetting into the
 * application's log.ini are used, and a plain text line is not. The global log.ini supplies what
 * the application file leaves unset. Values out of range are written back as defaults. Changes
 * made after Init have no effect.
 */
#include <gtest/gtest.h>

#include "filelog_fixture.h"

using nx::test::FileLogTest;
using nx::test::kGlobalIni;
using nx::test::readLogLines;
using nx::test::readSetting;
using nx::test::writeSetting;

namespace {

class ConfigTest : public FileLogTest {
 protected:
  void SetUp() override {
    makeLogFolder();
  }
};

}  // namespace

TEST_F(ConfigTest, ObfuscatedSettingsAreHonouredPlainOnesAreNot) {
  ASSERT_TRUE(writeSetting(appIni(), u"Severity", 1));
  ASSERT_TRUE(writeSetting(appIni(), u"MaxSize", 300000));
  ASSERT_TRUE(writeSetting(appIni(), u"MaxEntries", 5));
  // 16 | 4 gives 20; the line test shows these bits add the executable field and the PID/TID
  // field, and the PID field is checked below.
  ASSERT_TRUE(writeSetting(appIni(), u"Options", 16 | 4));
  // A plain line is not a setting.
  std::ofstream(*nx::machine::hostPath(kGlobalIni)) << "[Config]\nEnable=0\n";
  auto logger = started();
  EXPECT_EQ(logger->GetSeverity(), 1u);
  EXPECT_EQ(logger->GetMaxSize(), 300000u);
  EXPECT_EQ(logger->GetMaxEntries(), 5u);
  EXPECT_EQ(logger->GetOptions(), 20u);
  EXPECT_TRUE(logger->IsEnabled());
  ASSERT_EQ(logger->Log(1, u"f", u"F", 1, u"normal"), 0u);
  const auto lines = readLogLines(logFile(0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(u"[PID:"), std::u16string::npos);
}

TEST_F(ConfigTest, GlobalFileFillsWhatTheApplicationFileLacks) {
  ASSERT_TRUE(writeSetting(kGlobalIni, u"Enable", 0));
  ASSERT_TRUE(writeSetting(kGlobalIni, u"Severity", 5));
  // The application's 0 wins over the global 5. Enable is missing from the application file, so
  // the global Enable=0 still applies.
  ASSERT_TRUE(writeSetting(appIni(), u"Severity", 0));  // 0 lets every record through
  auto logger = started();
  EXPECT_FALSE(logger->IsEnabled());
  EXPECT_EQ(logger->GetSeverity(), 0u);
  EXPECT_TRUE(logger->IsSeverityEnabled(0));
  EXPECT_EQ(logger->Log(6, u"f", u"F", 1, u"dropped while disabled"), 0u);
  // While disabled, not even the log file is created.
  EXPECT_EQ(nx::test::readMachineFile(logFile(0)), "<missing>");
}

// Invalid values: the application's is rewritten as the default and the global file
// decides; an invalid global value is rewritten too and the default used.
TEST_F(ConfigTest, InvalidValuesAreWrittenBackAsDefaults) {
  struct Case {
    const char16_t* key;
    LONG appValue;     // 0x7FFFFFFF: not set
    LONG globalValue;  // 0x7FFFFFFF: not set
    DWORD expected;
    LONG appAfter;
    LONG globalAfter;
  };
  constexpr LONG unset = 0x7FFFFFFF;
  // Rows read as in the first: an application MaxEntries of 1 is invalid and the global one unset.
  // The default 3 is used and written back to the application file, while the global stays missing
  // (-12345 from readSetting). In the second row the global 7 is valid and used, yet the
  // application value is still rewritten to 3.
  const Case cases[] = {
      {u"MaxEntries", 1, unset, 3, 3, -12345},
      {u"MaxEntries", 1, 7, 7, 3, 7},
      {u"MaxEntries", 1, 200, 3, 3, 3},
      {u"MaxEntries", unset, 101, 3, -12345, 3},
      {u"MaxSize", 100, 524288, 524288, 262144, 524288},
      {u"MaxSize", 10485761, unset, 262144, 262144, -12345},
      {u"Severity", 7, 2, 2, 3, 2},
      {u"Severity", -1, unset, 3, 3, -12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nx::test::utf8(c.key) + " " + std::to_string(c.appValue) + " " + std::to_string(c.globalValue));
    // Both files are removed so each case starts from only the settings it writes.
    std::filesystem::remove(*nx::machine::hostPath(appIni()));
    std::filesystem::remove(*nx::machine::hostPath(kGlobalIni));
    if (c.appValue != unset) {
      ASSERT_TRUE(writeSetting(appIni(), c.key, c.appValue));
    }
    if (c.globalValue != unset) {
      ASSERT_TRUE(writeSetting(kGlobalIni, c.key, c.globalValue));
    }
    auto logger = started();
    const std::u16string_view key = c.key;
    // Picks the getter that matches the key under test.
    const DWORD actual = key == u"MaxEntries" ? logger->GetMaxEntries()
                         : key == u"MaxSize"  ? logger->GetMaxSize()
                                              : logger->GetSeverity();
    EXPECT_EQ(actual, c.expected);
    EXPECT_EQ(readSetting(appIni(), c.key), c.appAfter);
    EXPECT_EQ(readSetting(kGlobalIni, c.key), c.globalAfter);
  }
}

TEST_F(ConfigTest, SettingsAreReadOnlyAtInit) {
  auto logger = started();
  ASSERT_TRUE(writeSetting(appIni(), u"Severity", 5));
  // 3 is the default, as the invalid-value cases also show.
  EXPECT_EQ(logger->GetSeverity(), 3u);
  // Still written under the threshold read at Init.
  EXPECT_EQ(logger->Log(4, u"f", u"F", 1, u"still written"), 0u);
  EXPECT_EQ(readLogLines(logFile(0)).size(), 1u);
}
