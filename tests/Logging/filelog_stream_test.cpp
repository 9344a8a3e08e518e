/*
 * Checks that records written through the process-wide log stream reach the file logger only when
 * the registry value "Logging Mechanism" is 1. Each test selects the mechanism and writes records
 * with LogRecord. It then resets the stream and the process logger, so the logger is closed before
 * the file in the group's folder is read back.
 */
#include <gtest/gtest.h>

#include <regex>

#include "LogRecord.h"
#include "LogStream.h"
#include "ProcessLogger.h"
#include "RegKeyObfuscated.h"
#include "filelog_fixture.h"
#include "nxwin/registry.h"

using nx::test::readLogLines;
using nx::test::utf8;

namespace {

// The process logger and stream are process-wide: each test starts and ends without them.
class StreamToFileTest : public nx::test::FileLogTest {
 protected:
  // Resetting both before and after the test keeps a logger built by one test from reaching the
  // next, because the stream and the process logger outlive the fixture.
  void SetUp() override { resetLogging(); }
  void TearDown() override { resetLogging(); }
  static void resetLogging() {
    ETWLogging::testing::ResetLogStreamForTesting();
    ETWLogging::testing::ResetProcessLoggerForTesting();
  }
  // Writes the value with the same key class the builder reads it with. An ASSERT inside a void
  // helper only returns from the helper, so the test goes on after a failed write.
  static void selectMechanism(DWORD mechanism) {
    Granite::CObfuscatedRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging"), 0);
    ASSERT_EQ(key.SetDWORDValue(u"Logging Mechanism", mechanism), 0);
  }
  // The stream's logger belongs to group "VaDirEzaveRev" and this executable.
  std::u16string streamLogFile() const {
    const std::u16string exe = nx::test::executableBaseName();
    // The path is the log root, then the group folder, then a folder named after the executable.
    // The file name is the executable's base name plus index 000.
    return nx::test::kLogRoot + std::u16string(u"VaDirEzaveRev\\") + exe + u"\\" + exe + u"000.log";
  }
};

}  // namespace

TEST_F(StreamToFileTest, MechanismOneSendsStreamRecordsToTheLogFile) {
  selectMechanism(1);
  // This Error record is at or above the default threshold, so it becomes the first line.
  ETWLogging::LogRecord(ETWLogging::LOG_ERROR, 117, u"CNxOCRollback::ExecuteRollBack", u"NxOCRollBack")
      << "Roll back error: " << DWORD{5};
  // The LOG_NORMAL record is filtered out, which is why only two lines are expected.
  ETWLogging::LogRecord(ETWLogging::LOG_NORMAL, 20, u"wmain", u"NxOCRollBackMain") << "below the threshold";
  ETWLogging::LogRecord(ETWLogging::LOG_ALWAYS, 21, u"wmain", u"NxOCRollBackMain") << "state " << true;
  // Resetting closes the file logger, so every line is on disk before the file is read.
  resetLogging();  // closes the logger

  const auto lines = readLogLines(streamLogFile());
  ASSERT_EQ(lines.size(), 2u);
  // The bracketed name field holds at most 15 characters of the executable name, with any leading
  // spaces matched by "\[ *".
  const std::string exe = utf8(nx::test::executableBaseName()).substr(0, 15);
  // The date is in 12-hour form with AM/PM, and each field ends with "$".
  const std::string prefix = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M\$ -- )";
  EXPECT_TRUE(std::regex_match(utf8(lines[0]), std::regex(prefix + R"(\(Error\)\$ \[ *)" + exe +
                                                          R"(\]\$ Roll back error: 5\r\n)")))
      << utf8(lines[0]);
  // A LOG_ALWAYS record is labelled Information, and a streamed bool is written as 1.
  EXPECT_TRUE(std::regex_match(utf8(lines[1]), std::regex(prefix + R"(\(Information\)\$ \[ *)" + exe +
                                                          R"(\]\$ state 1\r\n)")))
      << utf8(lines[1]);
}

TEST_F(StreamToFileTest, OtherMechanismsWriteNoLogFile) {
  // Mechanism 2 must leave the file logger unused, so no log file is created at all.
  selectMechanism(2);
  ETWLogging::LogRecord(ETWLogging::LOG_ERROR, 1, u"f", u"file") << "not for the file logger";
  resetLogging();
  EXPECT_EQ(nx::test::readMachineFile(streamLogFile()), "<missing>");
}
