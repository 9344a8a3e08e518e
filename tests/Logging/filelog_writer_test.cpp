/*
 * Exercises the file logger CLogging directly: its defaults without INI files, the layout of
 * written lines, host names in file names, the calls it refuses, the cutting of long formatted
 * text, Init/Uninit results, the limits of its setters, the base-folder copy and reference
 * counting. Most tests take an initialised logger from the fixture's started() and read back the
 * UTF-16 lines of file 0.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <regex>

#include "filelog_fixture.h"
#include "nxwin/errors.h"

using ETWLogging::CLogging;
using nx::test::FileLogTest;
using nx::test::readLogLines;
using nx::test::utf8;

TEST_F(FileLogTest, WithoutIniFilesRecordsFromInformationUpAreWritten) {
  auto logger = started();
  EXPECT_EQ(logger->LogFolder(), logFolder());
  EXPECT_EQ(logger->AppIniPath(), appIni());
  EXPECT_EQ(logger->GlobalIniPath(), nx::test::kGlobalIni);
  // The defaults are threshold 3, a maximum file size of 262144 bytes and 3 files in the rotation.
  EXPECT_EQ(logger->GetSeverity(), 3u);
  EXPECT_EQ(logger->GetMaxSize(), 262144u);
  EXPECT_EQ(logger->GetMaxEntries(), 3u);

  // Severities 1 and 2 fall below threshold 3, so four lines are written, and line i comes from
  // severity i+3.
  for (DWORD severity = 1; severity <= 6; ++severity)
    EXPECT_EQ(logger->Log(severity, u"f.cpp", u"F", 1, u"record %lu of %s", severity, u"six"), 0u);

  const auto lines = readLogLines(logFile(0));
  ASSERT_EQ(lines.size(), 4u);
  const std::string exe = utf8(nx::test::executableBaseName()).substr(0, 15);
  // These are the labels for severities 3, 4, 5 and 6, in that order: severities 3 and 6 share
  // "Information".
  const char* names[] = {"Information", "Error", "Critical", "Information"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Options 16: date, severity, executable name, text.
    const std::regex layout(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M\$ -- \()" + std::string(names[i]) +
                            R"(\)\$ \[ *)" + exe + R"(\]\$ record )" + std::to_string(i + 3) +
                            " of six\r\n");
    EXPECT_TRUE(std::regex_match(utf8(lines[i]), layout)) << utf8(lines[i]);
  }
}

TEST_F(FileLogTest, HostNameJoinsTheFileName) {
  auto logger = started(u"srv01");
  // The file name is the base name, an underscore, the host, then a three-digit index: index 7
  // gives "_srv01007.log".
  EXPECT_EQ(logger->LogFileName(7), logFolder() + u"\\" + nx::test::executableBaseName() + u"_srv01007.log");
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 3, u"hello"), 0u);
  EXPECT_EQ(readLogLines(logFolder() + u"\\" + nx::test::executableBaseName() + u"_srv01000.log").size(), 1u);
}

TEST_F(FileLogTest, LogTextRefusesWhatItCannotWrite) {
  auto logger = started();
  // A null text and an empty text are both refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 3, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 3, u""), ERROR_INVALID_PARAMETER);
  // A missing text is refused before the rotation runs: no file yet.
  EXPECT_EQ(nx::test::readMachineFile(logFile(0)), "<missing>");
  // A severity outside 1..6 is refused when the line is built, after the current file
  // was opened: the file is started (its mark only) but holds no line.
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 0, u"x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 7, u"x"), ERROR_INVALID_PARAMETER);
  // The file holds only its two-byte mark, so it was created before the severity check failed.
  EXPECT_EQ(nx::test::readMachineFile(logFile(0)), "\xFF\xFE");
  // LogText does not consult the threshold.
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 1, u"x"), 0u);
  // None of the refused calls added a line, so exactly one line is present.
  EXPECT_EQ(readLogLines(logFile(0)).size(), 1u);
}

TEST_F(FileLogTest, LongFormattedMessagesAreCut) {
  auto logger = started();
  const std::u16string longText(5000, u'x');
  // The 5000 characters go through Log's formatting, so the cut happens there.
  EXPECT_EQ(logger->Log(3, u"f", u"F", 1, u"%s", longText.c_str()), 0u);
  const auto lines = readLogLines(logFile(0));
  ASSERT_EQ(lines.size(), 1u);
  // The cut leaves 4159 x characters directly before the line end, and a run of 4160 never
  // appears.
  EXPECT_NE(lines[0].find(std::u16string(4159, u'x') + u"\r\n"), std::u16string::npos);
  EXPECT_EQ(lines[0].find(std::u16string(4160, u'x')), std::u16string::npos);
}

TEST_F(FileLogTest, InitAndUninitResults) {
  CLogging logger;
  // Uninit before any Init reports kErrorNotInitialised.
  EXPECT_EQ(logger.Uninit(), CLogging::kErrorNotInitialised);
  // An empty group is refused. An empty third argument is refused too, while null arguments are
  // accepted.
  EXPECT_EQ(logger.Init(u"", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(logger.Init(nx::test::kTestGroup, nullptr, u"", nullptr), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(logger.Init(nx::test::kTestGroup, nullptr, nullptr, nullptr), 0u);
  // A second Init without an Uninit in between is refused.
  EXPECT_EQ(logger.Init(nx::test::kTestGroup, nullptr, nullptr, nullptr), CLogging::kErrorAlreadyInitialised);
  logger.SetSeverity(5);
  EXPECT_EQ(logger.Uninit(), 0u);
  // Uninit puts the threshold back to 3, even though it was set to 5.
  EXPECT_EQ(logger.GetSeverity(), 3u);  // reset
  EXPECT_TRUE(logger.LogFolder().empty());
  // After Uninit, LogText refuses the record with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(logger.LogText(u"f", u"F", 1, 3, u"after uninit"), ERROR_INVALID_PARAMETER);
  // Without a group the folder is the root followed by the module's name.
  ASSERT_EQ(logger.Init(nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(logger.LogFolder(), nx::test::kLogRoot + nx::test::executableBaseName());
}

TEST_F(FileLogTest, SettersKeepTheirLimits) {
  CLogging logger;
  struct Case {
    DWORD in, maxSize, maxEntries, severity;
  };
  // The same input goes to all three setters. Inputs up to 101 leave the maximum size at 262144,
  // and 10485761 is capped to 10485760. Entries stay within 2..100 and severity within 1..6; for
  // example, input 7 gives 7 entries and severity 6.
  const Case cases[] = {{0, 262144, 2, 1},          {1, 262144, 2, 1},       {6, 262144, 6, 6},
                        {7, 262144, 7, 6},          {100, 262144, 100, 6},   {101, 262144, 100, 6},
                        {300000, 300000, 100, 6},   {10485760, 10485760, 100, 6},
                        {10485761, 10485760, 100, 6}};
  for (const auto& c : cases) {
    logger.SetMaxSize(c.in);
    logger.SetMaxEntries(c.in);
    logger.SetSeverity(c.in);
    EXPECT_EQ(logger.GetMaxSize(), c.maxSize) << c.in;
    EXPECT_EQ(logger.GetMaxEntries(), c.maxEntries) << c.in;
    EXPECT_EQ(logger.GetSeverity(), c.severity) << c.in;
  }
}

TEST_F(FileLogTest, BaseFolderIsCopiedOrCut) {
  CLogging logger;
  char16_t buffer[64];
  // A buffer that fits gets the whole folder and returns 0.
  EXPECT_EQ(logger.GetBaseFolder(buffer, 64), 0u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\ProgramData");
  // With room for 6 characters, 5 are copied plus the terminator, and the call returns
  // ERROR_FILE_EXISTS.
  EXPECT_EQ(logger.GetBaseFolder(buffer, 6), ERROR_FILE_EXISTS);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Pr");
  // A null buffer is refused.
  EXPECT_EQ(logger.GetBaseFolder(nullptr, 64), ERROR_INVALID_PARAMETER);
}

TEST_F(FileLogTest, ReferenceCountDestroysAtZero) {
  auto* logger = new CLogging;
  // The count starts at 0, so the first AddRef returns 1.
  EXPECT_EQ(logger->AddRef(), 1u);
  EXPECT_EQ(logger->AddRef(), 2u);
  EXPECT_EQ(logger->Release(), 1u);
  EXPECT_EQ(logger->Release(), 0u);  // deleted here (the sanitizer build checks it)
}
