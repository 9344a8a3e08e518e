// The process-wide log stream: the record protocol, delivery to the process logger and the
// stream's lifecycle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "GraniteLogger.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "LogStream.h"
#include "ProcessLogger.h"
#include "TempMachine.h"
#include "fake_loggers.h"

namespace {

using ETWLogging::LogRecord;
using nx::test::LoggerCall;
using ::testing::ElementsAre;
using ::testing::Field;

// Every test starts from a process that has not logged yet, with a fake builder.
class LogStreamTest : public nx::test::MachineTest {
 protected:
  // Resetting in the destructor keeps this test's stream, logger and builder from reaching the
  // next test.
  ~LogStreamTest() override { nx::test::ResetProcessLogging(); }

  // Hands the process a fresh builder that yields the given logger, or no logger for nullptr; the
  // returned reference lets a test read the build requests it received.
  nx::test::FakeBuilder& install(ETWLogging::CLoggingIf* logger) {
    builder_ = new nx::test::FakeBuilder(logger);
    nx::test::ResetProcessLogging(builder_);
    return *builder_;
  }
  void installExtended() { install(new nx::test::FakeExtendedLogger(journal)); }

  // Keeps only the text of each call, in delivery order, for tests that check nothing else.
  std::vector<std::u16string> texts() {
    std::vector<std::u16string> out;
    for (const auto& call : journal.calls) out.push_back(call.text);
    return out;
  }

  nx::test::LoggerJournal journal;

 private:
  nx::test::FakeBuilder* builder_ = nullptr;
};

TEST_F(LogStreamTest, RecordReachesTheExtendedLoggerWithItsFourFields) {
  installExtended();
  // Insertions append in order: the DWORD prints unsigned as 4294967295, -5 keeps its sign, and
  // the bools print as 1 and 0, so the text ends in "10!". LOG_ERROR arrives as severity 4.
  LogRecord(ETWLogging::LOG_ERROR, 17, u"CNxOCRollback::ExecuteRollBack", u"NxOCRollBack")
      << "Roll back error: " << DWORD(4294967295u) << u" / " << -5 << ' ' << true << false
      << u'!';
  EXPECT_THAT(journal.calls,
              ElementsAre(LoggerCall{"LogEx", 4, 17, u"CNxOCRollback::ExecuteRollBack",
                                     u"NxOCRollBack", u"Roll back error: 4294967295 / -5 10!",
                                     {}}));
}

TEST_F(LogStreamTest, PlainLoggerGetsTheTextAsAnArgumentOfPercentS) {
  install(new nx::test::FakePlainLogger(journal));
  // The '%' signs must reach the logger untouched; passing the text as the argument of a fixed
  // "%s" format keeps a plain logger from reading them as conversions.
  LogRecord(ETWLogging::LOG_NORMAL, 3, u"f", u"g") << "100% done, %d %s unformatted";
  ASSERT_EQ(journal.calls.size(), 1u);
  EXPECT_EQ(journal.calls[0].entry, "Log");
  EXPECT_EQ(journal.calls[0].format, u"%s");
  EXPECT_EQ(journal.calls[0].text, u"100% done, %d %s unformatted");
}

TEST_F(LogStreamTest, ShorterAndEmptyRecordsCarryNoTailOfEarlierOnes) {
  installExtended();
  // The stream reuses one buffer for every record, so each flush must empty it or a shorter record
  // would end in the tail of a longer one.
  LogRecord(1, 1, u"f", u"g") << "a rather long first record";
  LogRecord(1, 2, u"f", u"g") << "short";
  // A record with no insertions is still delivered, with empty text.
  LogRecord(1, 3, u"f", u"g");
  LogRecord(1, 4, u"f", u"g") << "xy";
  EXPECT_THAT(texts(), ElementsAre(u"a rather long first record", u"short", u"", u"xy"));
}

TEST_F(LogStreamTest, FieldsKeepTheirValuesWhenACallerSetsNone) {
  installExtended();
  // GetLogStream returns the address of the process's slot, so two dereferences reach the stream;
  // its lock is held while fields are set by hand so no other thread's record can change them
  // before the flush.
  ETWLogging::logstream& s = **ETWLogging::GetLogStream(true);
  EnterCriticalSection(&s.lock);
  s.severity = 5;
  s.line = 99;
  s.function = u"First::fn";
  s.file = u"First";
  s << u"one";
  s.flush();
  s << u"two";  // no fields set
  s.flush();
  LeaveCriticalSection(&s.lock);
  EXPECT_THAT(journal.calls,
              ElementsAre(LoggerCall{"LogEx", 5, 99, u"First::fn", u"First", u"one", {}},
                          LoggerCall{"LogEx", 5, 99, u"First::fn", u"First", u"two", {}}));
}

TEST_F(LogStreamTest, NewStreamStartsWithTheInitialFields) {
  installExtended();
  ETWLogging::logstream& s = **ETWLogging::GetLogStream(true);
  EXPECT_EQ(s.severity, 1u);
  EXPECT_EQ(s.line, 0u);
  EXPECT_EQ(s.function, nullptr);
  EXPECT_EQ(s.file, nullptr);
}

TEST_F(LogStreamTest, TextKeepsEveryCodeUnit) {
  installExtended();
  // Narrow characters widen one byte to one code unit of the same value, so '\xE9' becomes U+00E9
  // and '\xFC' becomes U+00FC; the emoji's surrogate pair passes through as two units.
  LogRecord(1, 1, u"f", u"g") << "caf\xE9 " << u"\u20AC \U0001F600 " << '\xFC';
  ASSERT_EQ(journal.calls.size(), 1u);
  EXPECT_EQ(journal.calls[0].text, u"caf\u00E9 \u20AC \U0001F600 \u00FC");
}

TEST_F(LogStreamTest, NullStringsPrintAsNullAndTheStreamStaysUsable) {
  installExtended();
  // Each null string prints as "(null)"; the second record shows the stream still delivers
  // afterwards.
  LogRecord(1, 1, u"f", u"g") << static_cast<const char*>(nullptr) << "|"
                              << static_cast<const char16_t*>(nullptr);
  LogRecord(1, 2, u"f", u"g") << "next";
  EXPECT_THAT(texts(), ElementsAre(u"(null)|(null)", u"next"));
}

TEST_F(LogStreamTest, PointerUsesTheStandardPointerForm) {
  installExtended();
  // Expected form: lower-case hex with a 0x prefix and no zero padding.
  LogRecord(1, 1, u"f", u"g") << reinterpret_cast<const void*>(0x1a2b);
  EXPECT_THAT(texts(), ElementsAre(u"0x1a2b"));
}

// Never returns; it throws partway through an insertion chain.
const char* throwWhileLogging() { throw std::runtime_error("insertion failed"); }

TEST_F(LogStreamTest, ThrowingInsertionLeavesTheLockAndDeliversNothingOfThatRecord) {
  installExtended();
  // Operands of << are evaluated left to right, so "partial " is already buffered when the throw
  // happens; the final check shows it was discarded, not prefixed to the next record.
  EXPECT_THROW(LogRecord(1, 1, u"f", u"g") << "partial " << throwWhileLogging(),
               std::runtime_error);

  ETWLogging::logstream* stream = *ETWLogging::GetLogStream(true);
  bool lockFree = false;
  // A critical section can be re-entered by its owning thread, so only another thread's TryEnter
  // shows whether the unwind released the lock.
  std::thread([&] {
    lockFree = TryEnterCriticalSection(&stream->lock);
    if (lockFree) LeaveCriticalSection(&stream->lock);
  }).join();
  EXPECT_TRUE(lockFree);

  LogRecord(1, 2, u"f", u"g") << "whole";
  EXPECT_THAT(texts(), ElementsAre(u"whole"));
}

TEST_F(LogStreamTest, FirstRecordBuildsTheLoggerForTheApplicationGroup) {
  nx::test::FakeBuilder& builder = install(new nx::test::FakeExtendedLogger(journal));
  LogRecord(1, 1, u"f", u"g") << "x";
  LogRecord(1, 2, u"f", u"g") << "y";
  // Two records but one build request: only the first record builds the logger.
  EXPECT_THAT(builder.requests, ElementsAre(u"|VaDirEzaveRev||0"));
  EXPECT_EQ(ETWLogging::LogApplicationName(), u"VaDirEzaveRev");
}

TEST_F(LogStreamTest, WithoutALoggerRecordsAreDroppedSilently) {
  install(nullptr);
  LogRecord(1, 1, u"f", u"g") << "nobody hears this";
  // The stream is created and takes the record, but with no logger the text goes nowhere and
  // nothing throws.
  ASSERT_NE(*ETWLogging::GetLogStream(true), nullptr);
  EXPECT_TRUE(journal.calls.empty());
}

TEST_F(LogStreamTest, AskingWithoutCreateBuildsNothing) {
  nx::test::FakeBuilder& builder = install(new nx::test::FakeExtendedLogger(journal));
  // Without create, the empty slot comes back and the builder is not asked; afterwards both forms
  // return the same stream.
  EXPECT_EQ(*ETWLogging::GetLogStream(false), nullptr);
  EXPECT_TRUE(builder.requests.empty());
  EXPECT_NE(*ETWLogging::GetLogStream(true), nullptr);
  EXPECT_EQ(*ETWLogging::GetLogStream(false), *ETWLogging::GetLogStream(true));
}

TEST_F(LogStreamTest, AfterTheExitTeardownTheSlotStaysEmptyAndRecordsAreDropped) {
  installExtended();
  LogRecord(1, 1, u"f", u"g") << "before";
  // After teardown even a create request leaves the slot empty, so "after" is dropped rather than
  // building a new stream.
  ETWLogging::testing::TearDownLogStreamForTesting();
  EXPECT_EQ(*ETWLogging::GetLogStream(true), nullptr);
  LogRecord(1, 2, u"f", u"g") << "after";
  EXPECT_THAT(texts(), ElementsAre(u"before"));
}

TEST_F(LogStreamTest, LoggerThatThrowsLosesOnlyThatRecord) {
  struct ThrowingLogger : nx::test::FakeExtendedLogger {
    using FakeExtendedLogger::FakeExtendedLogger;
    DWORD LogEx(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line,
                LPCWSTR text) override {
      // The exception stays inside the stream: the test does not expect it, and only the "boom"
      // record is lost.
      if (std::u16string(text) == u"boom") throw std::runtime_error("delivery failed");
      return FakeExtendedLogger::LogEx(severity, file, function, line, text);
    }
  };
  install(new ThrowingLogger(journal));
  LogRecord(1, 1, u"f", u"g") << "boom";
  LogRecord(1, 2, u"f", u"g") << "fine";
  EXPECT_THAT(texts(), ElementsAre(u"fine"));
}

}  // namespace
