// Many threads logging through the one stream at once: every record arrives whole, with
// its own fields, never mixed with another thread's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "LogRecord.h"
#include "TempMachine.h"
#include "WideFormat.h"

namespace {

using ETWLogging::LogRecord;

class LogStreamThreadsTest : public nx::test::MachineTest {
 protected:
  nx::test::LogCapture log;
};

TEST_F(LogStreamThreadsTest, ConcurrentRecordsArriveWholeAndUnmixed) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  // Function names that live as long as the test.
  std::vector<std::u16string> names;
  for (int t = 0; t < kThreads; ++t) names.push_back(nx::format::format(u"Worker%d::run", t));

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        // Several insertions per record, so a missing lock would interleave them.
        LogRecord(DWORD(1 + t % 6), DWORD(t), names[t].c_str(), u"Worker")
            << "thread " << t << " record " << i << " " << std::u16string(t * 7 + i % 13, u'x');
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::vector<nx::test::Record> records = log.records();
  ASSERT_EQ(records.size(), std::size_t(kThreads * kRecords));
  std::map<int, int> next;  // per thread, the record number expected next
  for (const auto& r : records) {
    const int t = int(r.line);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(r.function, names[t]);
    EXPECT_EQ(r.severity, DWORD(1 + t % 6));
    const int i = next[t]++;
    const std::u16string expected = nx::format::format(u"thread %d record %d ", t, i) +
                                    std::u16string(t * 7 + i % 13, u'x');
    ASSERT_EQ(r.text, expected);
  }
}

TEST_F(LogStreamThreadsTest, ConcurrentFirstRecordsBuildOneStreamAndOneLogger) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] { LogRecord(1, DWORD(t), u"first", u"race") << "hello"; });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(log.records().size(), 8u);
  EXPECT_EQ(log.buildRequests().size(), 1u);
}

}  // namespace
