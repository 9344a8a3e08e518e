#include <gtest/gtest.h>

#include "filelog_fixture.h"

using nx::test::FileLogTest;
using nx::test::readLogLines;
using nx::test::readSetting;
using nx::test::writeSetting;

namespace {

class RotationTest : public FileLogTest {
 protected:
  // Puts a log file of `bytes` bytes (BOM and filler) at `index`.
  void placeFile(unsigned index, std::size_t bytes) {
    makeLogFolder();
    std::ofstream out(*nx::machine::hostPath(logFile(index)), std::ios::binary);
    out << "\xFF\xFE" << std::string(bytes - 2, 'a');
  }
  std::size_t sizeOf(unsigned index) {
    return std::filesystem::file_size(*nx::machine::hostPath(logFile(index)));
  }
};

}  // namespace

TEST_F(RotationTest, FullFileMovesToTheNextIndexAndRecordsIt) {
  placeFile(0, 262144);
  auto logger = started();
  ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, u"first"), 0u);
  EXPECT_EQ(sizeOf(0), 262144u);  // untouched
  ASSERT_EQ(readLogLines(logFile(1)).size(), 1u);
  EXPECT_EQ(readSetting(appIni(), u"LastLogIdx"), 1);
  // The next record goes to the same file: the index survives in the application's INI.
  auto another = started();
  ASSERT_EQ(another->LogText(u"f", u"F", 1, 3, u"second"), 0u);
  EXPECT_EQ(readLogLines(logFile(1)).size(), 2u);
}

TEST_F(RotationTest, FileBelowMaxSizeIsAppendedToAndMayGrowPastIt) {
  placeFile(0, 262143);
  auto logger = started();
  ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, u"appended"), 0u);
  EXPECT_GT(sizeOf(0), 262144u);
  EXPECT_EQ(nx::test::readMachineFile(logFile(1)), "<missing>");
  EXPECT_EQ(readSetting(appIni(), u"LastLogIdx"), -12345);  // never needed writing
}

TEST_F(RotationTest, LastFileFullWrapsToZeroAndTruncatesIt) {
  placeFile(0, 300000);
  placeFile(2, 262144);
  makeLogFolder();
  ASSERT_TRUE(writeSetting(appIni(), u"LastLogIdx", 2));
  auto logger = started();
  ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, u"wrapped"), 0u);
  const auto lines = readLogLines(logFile(0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(u"wrapped"), std::u16string::npos);
  EXPECT_EQ(readSetting(appIni(), u"LastLogIdx"), 0);
}

TEST_F(RotationTest, IndexPastMaxEntriesRestartsAtZero) {
  placeFile(0, 1000);
  ASSERT_TRUE(writeSetting(appIni(), u"LastLogIdx", 7));
  auto logger = started();
  ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, u"restart"), 0u);
  EXPECT_EQ(readLogLines(logFile(0)).size(), 1u);  // truncated, then one record
  EXPECT_EQ(readSetting(appIni(), u"LastLogIdx"), 0);
}

TEST_F(RotationTest, RecordsRunThroughEveryFileOfTheRotation) {
  // Real records only: about 2 KB each, so a file fills after ~128 of them and 420
  // records fill files 0, 1 and 2 and start file 0 again.
  auto logger = started();
  const std::u16string text(1000, u'r');
  for (int i = 0; i < 420; ++i) ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, text.c_str()), 0u);
  const std::size_t lineBytes = readLogLines(logFile(1)).front().size() * 2;
  for (unsigned index : {1u, 2u}) {
    EXPECT_GE(sizeOf(index), 262144u) << index;
    EXPECT_LT(sizeOf(index), 262144u + lineBytes) << index;  // past MaxSize by one line at most
  }
  EXPECT_LT(sizeOf(0), 262144u);
  EXPECT_EQ(nx::test::readMachineFile(logFile(3)), "<missing>");
  const std::size_t total = readLogLines(logFile(0)).size() + readLogLines(logFile(1)).size() +
                            readLogLines(logFile(2)).size();
  EXPECT_EQ(total, 420u - (262144u + lineBytes - 1) / lineBytes);  // file 0's first round is gone
  EXPECT_EQ(readSetting(appIni(), u"LastLogIdx"), 0);
}

// A log.ini that Windows' profile calls read fine: in UTF-16LE or UTF-8 with a byte-order
// mark, or with its section spelled "[config]". The rotation index is written into it
// through those calls and must be read back from it, or each rotation truncates the next
// file again and records are lost.
TEST_F(RotationTest, NoRecordIsLostWhateverTheEncodingOrSpellingOfLogIni) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("; log settings\r\n[Config]\r\n")) utf16 += std::string{c, '\0'};
  const Case cases[] = {
      {"UTF-16LE", utf16},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Config]\r\n"},
      {"lower-case section", "; settings\r\n[config]\r\n"},
  };
  const std::u16string text(1000, u'r');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(*nx::machine::hostPath(nx::test::kLogRoot));
    makeLogFolder();
    std::ofstream(*nx::machine::hostPath(appIni()), std::ios::binary) << c.bytes;
    {
      auto logger = started();
      for (int i = 0; i < 420; ++i) ASSERT_EQ(logger->LogText(u"f", u"F", 1, 3, text.c_str()), 0u);
    }
    const std::size_t lineBytes = readLogLines(logFile(1)).front().size() * 2;
    const std::size_t total = readLogLines(logFile(0)).size() + readLogLines(logFile(1)).size() +
                              readLogLines(logFile(2)).size();
    // Only file 0's first round is gone, overwritten by the last records, as for a plain file.
    EXPECT_EQ(total, 420u - (262144u + lineBytes - 1) / lineBytes);
    // The file keeps its encoding.
    EXPECT_EQ(nx::test::readMachineFile(appIni()).substr(0, 2), c.bytes.substr(0, 2));
  }
}
