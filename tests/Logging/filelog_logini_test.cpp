// The application's log.ini as the logger meets it record after record: changes by a
// person or by another logger count from the next record; a file too large to be settings
// is treated as absent and said so.
#include <gtest/gtest.h>

#include <fstream>

#include "LogIni.h"
#include "filelog_fixture.h"

using nx::test::FileLogTest;
using nx::test::readLogLines;
using nx::test::readMachineFile;
using nx::test::readSetting;
using nx::test::writeSetting;

namespace {

constexpr std::size_t kMaxSize = 262144;

class LogIniTest : public FileLogTest {
 protected:
  void SetUp() override { std::ofstream(machine_.root() / "debug-output.log").close(); }

  std::string debugOutput() const {
    std::ifstream in(machine_.root() / "debug-output.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::size_t oversizeReports() const {
    const std::string out = debugOutput();
    std::size_t n = 0;
    for (std::size_t at = out.find("treated as absent"); at != std::string::npos; at = out.find("treated as absent", at + 1))
      ++n;
    return n;
  }
  // Pads the application's log.ini with a comment line to `bytes` bytes in all.
  void padAppIni(std::size_t bytes) {
    const auto host = *nx::machine::hostPath(appIni());
    const std::size_t now = std::filesystem::file_size(host);
    ASSERT_GT(bytes, now + 3);
    std::ofstream(host, std::ios::binary | std::ios::app) << ";" << std::string(bytes - now - 2, 'p') << "\n";
    ASSERT_EQ(std::filesystem::file_size(host), bytes);
  }
  void fillLogFile(unsigned index) {
    std::ofstream out(*nx::machine::hostPath(logFile(index)), std::ios::binary | std::ios::app);
    out << std::string(kMaxSize, 'f');
  }
  std::size_t linesOf(unsigned index) { return readLogLines(logFile(index)).size(); }
};

}  // namespace

TEST_F(LogIniTest, IndexEditedBetweenRecordsCountsFromTheNextRecord) {
  auto logger = started();
  ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, u"one"), 0u);
  ASSERT_TRUE(writeSetting(appIni(), u"LastLogIdx", 2));
  ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, u"two"), 0u);
  ASSERT_TRUE(writeSetting(appIni(), u"LastLogIdx", 0));
  ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, u"three"), 0u);
  EXPECT_EQ(linesOf(0), 2u);
  EXPECT_EQ(linesOf(2), 1u);
}

// Another logger of the program (another process, in real life) moves the rotation on:
// this logger's next record follows it instead of starting that file once more.
TEST_F(LogIniTest, RotationByAnotherLoggerIsFollowedNotRepeated) {
  auto mine = started();
  auto other = started();
  ASSERT_EQ(mine->LogText(u"f", u"F", 1, 3, u"mine 1"), 0u);
  fillLogFile(0);
  ASSERT_EQ(other->LogText(u"f", u"F", 1, 3, u"other 1"), 0u);
  ASSERT_EQ(mine->LogText(u"f", u"F", 1, 3, u"mine 2"), 0u);
  const auto lines = readLogLines(logFile(1));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(u"other 1"), std::u16string::npos);
  EXPECT_NE(lines[1].find(u"mine 2"), std::u16string::npos);
  EXPECT_EQ(readSetting(appIni(), u"LastLogIdx"), 1);
}

TEST_F(LogIniTest, SettingsOfAnOversizedFileAreIgnoredUpToTheBoundHonoured) {
  const std::size_t bound = ETWLogging::internal::kMaxLogIniBytes;
  for (const std::size_t size : {bound, bound + 1}) {
    SCOPED_TRACE(size);
    std::filesystem::remove_all(*nx::machine::hostPath(nx::test::kLogRoot));
    makeLogFolder();
    ASSERT_TRUE(writeSetting(appIni(), u"Severity", 1));
    ASSERT_TRUE(writeSetting(appIni(), u"MaxEntries", 1));  // invalid: written back when read
    padAppIni(size);
    const std::string before = readMachineFile(appIni());
    const std::size_t reportsBefore = oversizeReports();
    auto logger = started();
    if (size == bound) {
      EXPECT_EQ(logger->GetSeverity(), 1u);
      EXPECT_EQ(readSetting(appIni(), u"MaxEntries"), 3);
      EXPECT_EQ(oversizeReports(), reportsBefore);
    } else {
      EXPECT_EQ(logger->GetSeverity(), 3u);
      EXPECT_EQ(readMachineFile(appIni()), before);  // not written either
      EXPECT_EQ(oversizeReports(), reportsBefore + 1);
      EXPECT_NE(debugOutput().find(nx::test::utf8(appIni())), std::string::npos);
    }
  }
}

TEST_F(LogIniTest, OversizedGlobalFileIsIgnoredToo) {
  makeLogFolder();
  ASSERT_TRUE(writeSetting(nx::test::kGlobalIni, u"Severity", 1));
  const auto host = *nx::machine::hostPath(nx::test::kGlobalIni);
  std::ofstream(host, std::ios::binary | std::ios::app)
      << ";" << std::string(ETWLogging::internal::kMaxLogIniBytes, 'p') << "\n";
  auto logger = started();
  EXPECT_EQ(logger->GetSeverity(), 3u);
  EXPECT_EQ(oversizeReports(), 1u);
}

// The index of an oversized file reads as absent; the logger still moves on through the
// rotation without rewriting the file, and keeps to the file it moved to.
TEST_F(LogIniTest, OversizedFileGivesIndexZeroAndRotationStillLosesNothing) {
  makeLogFolder();
  ASSERT_TRUE(writeSetting(appIni(), u"LastLogIdx", 2));
  padAppIni(ETWLogging::internal::kMaxLogIniBytes + 100);
  const std::string before = readMachineFile(appIni());
  auto logger = started();
  ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, u"first"), 0u);
  EXPECT_EQ(linesOf(0), 1u);
  EXPECT_EQ(readMachineFile(logFile(2)), "<missing>");
  const std::size_t reports = oversizeReports();
  fillLogFile(0);
  for (const char16_t* text : {u"second", u"third", u"fourth"})
    ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, text), 0u);
  EXPECT_EQ(linesOf(1), 3u);  // file 1 was started once, not for every record
  EXPECT_EQ(readMachineFile(appIni()), before);
  EXPECT_EQ(oversizeReports(), reports);  // said once, not per record
}
