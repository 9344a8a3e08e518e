// The process logger: built once from the first request, the printf-style entry point and
// the severity query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "GraniteLogHandler.h"
#include "GraniteLogger.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "LogStream.h"
#include "NullLogger.h"
#include "ProcessLogger.h"
#include "TempMachine.h"
#include "fake_loggers.h"
#include "nxwin/modules.h"

namespace {

using ETWLogging::GetProcessLogger;
using ETWLogging::LogFormatted;
using nx::test::LoggerCall;
using nx::test::Record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ProcessLoggerTest : public nx::test::MachineTest {
 protected:
  // Each test leaves the process logger reset for the next one.
  ~ProcessLoggerTest() override { nx::test::ResetProcessLogging(); }
  // The returned builder lets a test read the requests made to it; nullptr makes every build yield
  // no logger.
  nx::test::FakeBuilder& install(ETWLogging::CLoggingIf* logger) {
    auto* builder = new nx::test::FakeBuilder(logger);
    nx::test::ResetProcessLogging(builder);
    return *builder;
  }
  // Requests the logger with the process-wide parameters, whose starting values the first test
  // checks.
  ETWLogging::LoggerHolder* holder() {
    return GetProcessLogger(ETWLogging::sessionName, ETWLogging::group, ETWLogging::module,
                            ETWLogging::host, ETWLogging::mechanism);
  }
  nx::test::LoggerJournal journal;
};

TEST_F(ProcessLoggerTest, ProcessParametersStartWithTheirInitialValues) {
  EXPECT_EQ(ETWLogging::sessionName, nullptr);
  EXPECT_EQ(std::u16string(ETWLogging::group), u"_no_group");
  EXPECT_EQ(std::u16string(ETWLogging::host), u"_no_host");
  EXPECT_EQ(ETWLogging::mechanism, 0u);
  // The default module is the executable's own handle.
  EXPECT_EQ(ETWLogging::module, GetModuleHandleW(nullptr));
}

TEST_F(ProcessLoggerTest, TheFirstCallsArgumentsWin) {
  nx::test::FakeBuilder& builder = install(new nx::test::FakeExtendedLogger(journal));
  // As the builder records it, a request joins session, group, host and mechanism with '|'; the
  // module handle takes no part.
  ETWLogging::LoggerHolder* first = GetProcessLogger(u"S1", u"G1", nullptr, u"H1", 0);
  ETWLogging::LoggerHolder* second = GetProcessLogger(u"S2", u"G2", nullptr, u"H2", 1);
  ASSERT_NE(first, nullptr);
  // The second call's arguments are ignored: the same holder comes back and no second build is
  // requested.
  EXPECT_EQ(first, second);
  EXPECT_THAT(builder.requests, ElementsAre(u"S1|G1|H1|0"));
}

TEST_F(ProcessLoggerTest, BuildingRegistersTheFoundationBridge) {
  install(new nx::test::FakeExtendedLogger(journal));
  ETWLogging::LoggerHolder* h = holder();
  ASSERT_NE(h->logger, nullptr);
  // The build installs the handler singleton both in the holder and as Granite::CLogger's
  // registered handler.
  EXPECT_EQ(h->handler, &ETWLogging::CGraniteLogHandler::Instance());
  EXPECT_EQ(Granite::CLogger::RegisteredHandler(), &ETWLogging::CGraniteLogHandler::Instance());
}

TEST_F(ProcessLoggerTest, WhenNoLoggerCanBeBuiltTheHolderStaysEmptyAndNothingIsRegistered) {
  nx::test::FakeBuilder& builder = install(nullptr);
  ETWLogging::LoggerHolder* h = GetProcessLogger(u"S", u"G", nullptr, nullptr, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->logger, nullptr);
  EXPECT_EQ(h->handler, nullptr);
  EXPECT_EQ(Granite::CLogger::RegisteredHandler(), nullptr);
  // The extended build first, then the plain one (without a session name).
  EXPECT_THAT(builder.requests, ElementsAre(u"S|G||0", u"|G||0"));
  // With no logger, LogFormatted returns 1627 instead of 0, and no severity counts as enabled.
  EXPECT_EQ(LogFormatted(h, 1, u"f", u"fn", 1, u"x"), 1627u);
  EXPECT_FALSE(ETWLogging::IsLogSeverityEnabled(6));
}

TEST_F(ProcessLoggerTest, AnExceptionDuringTheBuildReachesTheCallerAndTheNextCallRetries) {
  nx::test::FakeBuilder& builder = install(new nx::test::FakeExtendedLogger(journal));
  builder.throwOnBuild = true;
  // The exception leaves the slot empty rather than caching a failed holder, so the next call
  // builds again.
  EXPECT_THROW(holder(), std::runtime_error);
  EXPECT_EQ(ETWLogging::PeekProcessLogger(), nullptr);
  builder.throwOnBuild = false;
  ASSERT_NE(holder(), nullptr);
  EXPECT_NE(holder()->logger, nullptr);
}

TEST_F(ProcessLoggerTest, IsLogSeverityEnabledAsksTheLogger) {
  nx::test::LogCapture log;
  // Threshold 3 separates 2 (off) from 3 (on); the severity query alone triggers the build, using
  // the default group.
  log.setSeverityThreshold(3);
  EXPECT_FALSE(ETWLogging::IsLogSeverityEnabled(2));
  EXPECT_TRUE(ETWLogging::IsLogSeverityEnabled(3));
  ASSERT_EQ(log.buildRequests().size(), 1u);
  EXPECT_EQ(log.buildRequests()[0].group, u"_no_group");
}

// LogFormatted to a logger without the extended interface: formatted without a limit, then
// a text longer than 4160 characters is cut to its first 2080.
struct LengthCase {
  // Length of the message passed through "%s", then how many of its units the logger should
  // receive.
  std::size_t length;
  std::size_t delivered;
};

class LogFormattedLengthTest : public nx::test::MachineTest,
                               public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LogFormattedLengthTest, LongTextsAreCut) {
  nx::test::LogCapture log;
  std::u16string message(GetParam().length, u'm');
  message.back() = u'E';  // shows whether the end survived
  ETWLogging::LoggerHolder* holder = GetProcessLogger(nullptr, u"G", nullptr, nullptr, 0);
  // LogFormatted reports 0 even when it cuts the text.
  EXPECT_EQ(LogFormatted(holder, 4, u"File", u"Fn", 8, u"%s", message.c_str()), 0u);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].text, message.substr(0, GetParam().delivered));
}

// 4000 and 4160 arrive whole; 4161 is one past the limit and arrives as its first 2080 units,
// losing the 'E'; 5000 is cut to the same 2080.
INSTANTIATE_TEST_SUITE_P(Lengths, LogFormattedLengthTest,
                         ::testing::Values(LengthCase{4000, 4000}, LengthCase{4160, 4160},
                                           LengthCase{4161, 2080}, LengthCase{5000, 2080}));

TEST_F(ProcessLoggerTest, LogFormattedFormatsWithTheWindowsRulesAndIgnoresThresholdsOnPlainLoggers) {
  nx::test::LogCapture log;
  // This logger ignores the threshold, so severity 1 arrives despite threshold 5.
  log.setSeverityThreshold(5);
  // Arguments run severity, file, function, line, then format; under the wide printf rules %s
  // takes a wide string, %lu a DWORD, and %02hu pads the WORD 3 to "03".
  EXPECT_EQ(LogFormatted(holder(), 1, u"NxOCRollBack", u"wmain", 42,
                         u"%s started, pid %lu, flag %02hu", u"nxocrollback", DWORD(77), WORD(3)),
            0u);
  EXPECT_THAT(log.records(), ElementsAre(Record{1, 42, u"wmain", u"NxOCRollBack",
                                                u"nxocrollback started, pid 77, flag 03"}));
}

TEST_F(ProcessLoggerTest, LogFormattedReturnsARegistrationFailureAndWritesNothing) {
  auto* logger = new nx::test::FakePlainLogger(journal);
  // A non-zero registration result is returned as it is and stops the write.
  logger->registerResult = 5;
  install(logger);
  EXPECT_EQ(LogFormatted(holder(), 1, u"f", u"fn", 1, u"text"), 5u);
  EXPECT_THAT(journal.calls, IsEmpty());
}

TEST_F(ProcessLoggerTest, LogFormattedOnAnExtendedLoggerHonoursItsThreshold) {
  auto* logger = new nx::test::FakeExtendedLogger(journal);
  logger->threshold = 3;
  install(logger);
  // Here the threshold applies: 2 is below 3 and dropped, 4 is kept and delivered through LogV
  // with the format string beside the formatted text.
  EXPECT_EQ(LogFormatted(holder(), 2, u"f", u"fn", 1, u"dropped %d", 1), 0u);
  EXPECT_EQ(LogFormatted(holder(), 4, u"f", u"fn", 2, u"kept %d", 2), 0u);
  EXPECT_THAT(journal.calls,
              ElementsAre(LoggerCall{"LogV", 4, 2, u"fn", u"f", u"kept 2", u"kept %d"}));
}

// A logger and a builder that say on stderr when they are destroyed, and what of the
// process's logging is still there at that moment.
class ExitWatchedLogger : public nx::test::NullLogger {
 public:
  // GetLogStream(false) only reads the slot, so the message shows whether the stream and the
  // Granite handler still exist while the logger dies.
  ~ExitWatchedLogger() override {
    std::fprintf(stderr, "logger destroyed: stream %s, bridge %s\n",
                 *ETWLogging::GetLogStream(false) ? "alive" : "gone",
                 Granite::CLogger::RegisteredHandler() ? "registered" : "gone");
  }
};

class ExitWatchedBuilder : public nx::test::OneLoggerBuilder {
 public:
  using OneLoggerBuilder::OneLoggerBuilder;
  ~ExitWatchedBuilder() override { std::fputs("builder destroyed\n", stderr); }
};

// The single record forces the build; std::exit then runs the process's exit routines, which
// destroy the logger and builder.
[[noreturn]] void logOnceAndExit() {
  nx::test::ResetProcessLogging(new ExitWatchedBuilder(new ExitWatchedLogger));
  ETWLogging::LogRecord(ETWLogging::LOG_NORMAL, 1, u"fn", u"f") << "one record";
  std::exit(0);
}

// The exit routines run in one order: the bridge and the stream go first, so no record
// reaches a logger that is being destroyed; then the holder with its logger; then the builder.
TEST_F(ProcessLoggerTest, ExitTearsDownTheStreamAndBridgeThenTheLoggerThenTheBuilder) {
  // EXPECT_EXIT runs this in a child process and matches its stderr; "stream gone, bridge gone" in
  // the logger's message shows both were torn down before it.
  EXPECT_EXIT(logOnceAndExit(), ::testing::ExitedWithCode(0),
              "logger destroyed: stream gone, bridge gone\nbuilder destroyed\n");
}

TEST_F(ProcessLoggerTest, FixedSeverityEntriesCutAt4159Characters) {
  // A logger on the stack, never installed: its fixed-severity entries are called directly.
  nx::test::FakePlainLogger logger(journal);
  const std::u16string big(5000, u'z');
  logger.LogError(u"f", u"fn", 3, u"%s", big.c_str());
  logger.LogNormal(u"f", u"fn", 4, u"n%d", 1);
  logger.LogWarning(u"f", u"fn", 5, u"w");
  logger.LogCritical(u"f", u"fn", 6, u"c");
  logger.LogInformation(u"f", u"fn", 7, u"i");
  ASSERT_EQ(journal.calls.size(), 5u);
  // LogError arrives as 4, LogNormal as 1 through the LogText entry, LogWarning 2, LogCritical 5
  // and LogInformation 3; the 5000-unit text keeps its first 4159 units.
  EXPECT_EQ(journal.calls[0].severity, 4u);
  EXPECT_EQ(journal.calls[0].text, big.substr(0, 4159));
  EXPECT_EQ(journal.calls[1], (LoggerCall{"LogText", 1, 4, u"fn", u"f", u"n1", {}}));
  EXPECT_EQ(journal.calls[2].severity, 2u);
  EXPECT_EQ(journal.calls[3].severity, 5u);
  EXPECT_EQ(journal.calls[4].severity, 3u);
}

}  // namespace
