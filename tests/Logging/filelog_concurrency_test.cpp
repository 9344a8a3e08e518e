/*
 * Checks that records written at the same time to the file log come out whole and exactly once.
 * The first case uses three threads sharing two loggers in one process; the second uses two child
 * processes of this same test executable. Each writer logs 300 padded records. expectAllRecords
 * then reads log files 0 to 19, matches every line against the full layout and counts each
 * record's label. A child is picked with --gtest_filter and gets its writer name from the
 * NX_FILELOG_CHILD environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <thread>

#include "filelog_fixture.h"

using nx::test::FileLogTest;
using nx::test::readLogLines;
using nx::test::utf8;

namespace {

constexpr int kRecordsPerWriter = 300;
constexpr const char* kChildVariable = "NX_FILELOG_CHILD";

// A text long enough that the writers fill more than one file between them.
std::u16string recordText(const std::string& writer, int i) {
  // The 300 dots are required exactly by the layout regex, so any cut or merged line fails to
  // match.
  return nx::text::fromUtf8(writer + " record " + std::to_string(i) + " ") + std::u16string(300, u'.');
}

class ConcurrencyTest : public FileLogTest {
 protected:
  void SetUp() override {
    makeLogFolder();
    // 20 entries matches the 20 files expectAllRecords scans, so no written record can fall
    // outside them.
    ASSERT_TRUE(nx::test::writeSetting(appIni(), u"MaxEntries", 20));  // nothing rotates away
  }

  // Every line of every log file is whole, and every record is there exactly once.
  void expectAllRecords(const std::vector<std::string>& writers) {
    std::map<std::string, int> seen;
    // Group 1 captures "writer record i". A line holding text from two writers fails the whole
    // match instead of counting twice.
    const std::regex layout(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [AP]M\$ -- \(Information\)\$ \[ *[^\]]+\]\$ )"
                            R"((\w+ record \d+) \.{300}\r\n)");
    std::size_t files = 0;
    for (unsigned index = 0; index < 20; ++index) {
      const auto lines = readLogLines(logFile(index));
      // Counts non-empty files. More than one is required, so the writes must have crossed at
      // least one file change.
      files += lines.empty() ? 0 : 1;
      for (const auto& line : lines) {
        std::smatch m;
        const std::string text = utf8(line);
        ASSERT_TRUE(std::regex_match(text, m, layout)) << "mixed or broken line: " << text;
        ++seen[m[1].str()];
      }
    }
    EXPECT_GT(files, 1u);
    for (const auto& writer : writers)
      for (int i = 0; i < kRecordsPerWriter; ++i)
        EXPECT_EQ(seen[writer + " record " + std::to_string(i)], 1) << writer << " " << i;
    // Rejects labels beyond the expected ones, which the per-record checks above would not see.
    EXPECT_EQ(seen.size(), writers.size() * kRecordsPerWriter);
  }
};

void writeRecords(ETWLogging::CLogging& logger, const std::string& writer) {
  for (int i = 0; i < kRecordsPerWriter; ++i)
    ASSERT_EQ(logger.LogText(u"f", u"F", 1, 3, recordText(writer, i).c_str()), 0u);
}

}  // namespace

TEST_F(ConcurrencyTest, ThreadsOfOneProcessMixNoLines) {
  auto shared = started();
  // A second logger of the same module writes to the same folder and files as the first, so the
  // two must also agree with each other.
  auto second = started();  // another logger of the same module in the same process
  std::thread a([&] { writeRecords(*shared, "threadA"); });
  std::thread b([&] { writeRecords(*shared, "threadB"); });
  std::thread c([&] { writeRecords(*second, "threadC"); });
  a.join();
  b.join();
  c.join();
  expectAllRecords({"threadA", "threadB", "threadC"});
}

TEST_F(ConcurrencyTest, TwoProcessesLoseNoRecord) {
  char16_t self[4096];
  const DWORD n = GetModuleFileNameW(nullptr, self, 4096);
  const auto exe = nx::machine::hostPath(std::u16string_view(self, n));
  ASSERT_TRUE(exe);
  // The %s is filled per writer by snprintf; the variable is set only for that one command, and
  // its output is thrown away.
  const std::string run = std::string(kChildVariable) + "=%s '" + exe->string() +
                          "' --gtest_filter=FileLogChild.WritesRecords >/dev/null 2>&1";
  std::string both;
  for (const char* writer : {"processA", "processB"}) {
    char command[8192];
    std::snprintf(command, sizeof command, run.c_str(), writer);
    // Each command ends in "&" so both children run at once; the trailing "wait" holds system
    // until both have ended.
    both += std::string(command) + " & ";
  }
  both += "wait";
  ASSERT_EQ(std::system(both.c_str()), 0);
  expectAllRecords({"processA", "processB"});
}

// The writer that TwoProcessesLoseNoRecord starts twice; skipped when run on its own.
TEST(FileLogChild, WritesRecords) {
  const char* writer = std::getenv(kChildVariable);
  if (!writer) GTEST_SKIP() << "runs only as a child of TwoProcessesLoseNoRecord";
  ETWLogging::CLogging logger;
  // No module is given, so the child uses this same executable's base name and writes to the
  // folder the parent then reads.
  ASSERT_EQ(logger.Init(nx::test::kTestGroup, nullptr, nullptr, nullptr), 0u);
  writeRecords(logger, writer);
}
