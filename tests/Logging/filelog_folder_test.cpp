#include <gtest/gtest.h>

#include "filelog_fixture.h"
#include "nxwin/errors.h"

using nx::test::FileLogTest;
using nx::test::readLogLines;

TEST_F(FileLogTest, FolderThatCannotBeCreatedSwitchesLoggingOffForGood) {
  // A file named like a folder on the way makes the log folder impossible to create.
  const auto norvex = machine_.driveC() / "ProgramData" / "Norvex";
  std::ofstream(norvex) << "in the way";
  auto logger = started();
  // The first record finds out and is refused; later ones are dropped by the threshold.
  EXPECT_EQ(logger->Log(5, u"f", u"F", 1, u"lost"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(logger->Log(6, u"f", u"F", 1, u"lost"), 0u);
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 5, u"lost"), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(logger->IsEnabled());
  EXPECT_FALSE(logger->IsSeverityEnabled(6));
  EXPECT_EQ(logger->GetSeverity(), ETWLogging::CLogging::kSeverityOff);

  // Someone makes the folder possible later: this logger still writes nothing.
  std::filesystem::remove(norvex);
  makeLogFolder();
  logger->SetEnabled(true);
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 5, u"still lost"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(nx::test::readMachineFile(logFile(0)), "<missing>");

  // A new logger writes again.
  auto fresh = started();
  EXPECT_EQ(fresh->LogText(u"f", u"F", 1, 5, u"written"), 0u);
  EXPECT_EQ(readLogLines(logFile(0)).size(), 1u);
}

TEST_F(FileLogTest, MissingFoldersAreCreatedOnTheFirstRecord) {
  auto logger = started();
  EXPECT_FALSE(std::filesystem::exists(*nx::machine::hostPath(logFolder())));
  EXPECT_EQ(logger->LogText(u"f", u"F", 1, 3, u"creates the folders"), 0u);
  EXPECT_EQ(readLogLines(logFile(0)).size(), 1u);
}
