// The entry point: banners, the single-instance guard, the outcome records and exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "LogCapture.h"
#include "NxOCRollBackCall.h"
#include "RollbackDoubles.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/sync.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using nx::test::Record;

// The tests compare whole records, so severity, place, function and module must all match, not
// just the text.
const Record kStartBanner{6, 90, u"wmain", u"NxOCRollBackCall",
                          u"OOBE v3 Rollback - START -------------------------------------"};
const Record kEndBanner{3, 102, u"wmain", u"NxOCRollBackCall",
                        u"OOBE v3 Rollback - End  -------------------------------------"};
const Record kAnotherInstance{1, 95, u"wmain", u"NxOCRollBackCall", u"Another instance running"};

Record callRecord(DWORD severity, DWORD line, const std::u16string& text) {
  return Record{severity, line, u"callRollBack", u"NxOCRollBackCall", text};
}

// doubles() builds fresh collaborators from the current script on every call, so a test can change
// the script between runs. calls adds up across runs, which is how
// RunAfterTheFirstHasEndedProceeds counts two checks.
class EntryPointTest : public nx::test::MachineTest {
 protected:
  RollbackCollaborators doubles() { return nx::test::makeDoubles(script, calls); }

  nx::test::LogCapture log;
  nx::test::RollbackScript script;
  std::shared_ptr<nx::test::RollbackCalls> calls = std::make_shared<nx::test::RollbackCalls>();
};

// Holds the instance event as a running first instance would.
class FirstInstance {
 public:
  // CreateEventW also returns a handle when the event already exists, so holds() only reports that
  // a handle was obtained.
  FirstInstance() : handle_(CreateEventW(nullptr, FALSE, FALSE, kRollbackInstanceEvent)) {}
  ~FirstInstance() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  // Copying is deleted so that the handle is closed exactly once.
  FirstInstance(const FirstInstance&) = delete;
  FirstInstance& operator=(const FirstInstance&) = delete;
  bool holds() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Only the last record is checked. Equal flags and a successful switch both give the severity 1
// success record. A failed switch or failed processing logs its code, such as 11 or 4294967295,
// which is 0xFFFFFFFF printed unsigned.
TEST_F(EntryPointTest, OutcomeRecordOfARun) {
  struct Case {
    const char* name;
    OpResult processAnswer;
    OpResult enableAnswer;
    Record outcome;
  };
  const Case cases[] = {
      {"same_flags", {true, false, 0}, {}, callRecord(1, 17, u"Rollback status success")},
      {"switch_on", {true, true, 0}, {true, true, 0}, callRecord(1, 17, u"Rollback status success")},
      {"switch_failed", {true, true, 0}, {false, false, 11}, callRecord(3, 20, u"Roll back error: 11")},
      {"processing_failed", {false, false, 4294967295u}, {},
       callRecord(3, 20, u"Roll back error: 4294967295")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.processAnswer = c.processAnswer;
    script.enableAnswer = c.enableAnswer;
    log.clear();
    callRollBack(doubles());
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back(), c.outcome);
  }
}

// A standard exception and a thrown int both stay inside callRollBack and end in the same
// EXCEPTION record.
TEST_F(EntryPointTest, AnythingThrownIsLoggedAndContained) {
  script.throwOnConfigCheck = [] { throw std::bad_alloc(); };
  EXPECT_NO_THROW(callRollBack(doubles()));
  EXPECT_EQ(log.records().back(), callRecord(4, 25, u"Roll back EXCEPTION"));

  script.throwOnConfigCheck = [] { throw 42; };
  log.clear();
  EXPECT_NO_THROW(callRollBack(doubles()));
  EXPECT_EQ(log.records().back(), callRecord(4, 25, u"Roll back EXCEPTION"));
}

// The outcome record sits second to last, just before the end banner, and the service is asked
// once.
TEST_F(EntryPointTest, RunIsFramedByTheBannersAndExitsZero) {
  EXPECT_EQ(RunRollbackProcess(doubles()), 0);
  const auto records = log.records();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front(), kStartBanner);
  EXPECT_EQ(records[records.size() - 2], callRecord(1, 17, u"Rollback status success"));
  EXPECT_EQ(records.back(), kEndBanner);
  EXPECT_EQ(calls->configChecks, 1);
}

// Neither an error code nor an exception changes the exit code of 0. Only the instance guard
// yields 1.
TEST_F(EntryPointTest, FailingOrThrowingRollbackStillEndsWithTheBannerAndZero) {
  script.configAnswer = OpTextResult{false, u"", 120};
  EXPECT_EQ(RunRollbackProcess(doubles()), 0);
  auto records = log.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[records.size() - 2], callRecord(3, 20, u"Roll back error: 120"));
  EXPECT_EQ(records.back(), kEndBanner);

  log.clear();
  script.throwOnConfigCheck = [] { throw std::runtime_error("boom"); };
  EXPECT_EQ(RunRollbackProcess(doubles()), 0);
  records = log.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[records.size() - 2], callRecord(4, 25, u"Roll back EXCEPTION"));
  EXPECT_EQ(records.back(), kEndBanner);
}

// With the event held, the run logs the start banner and the refusal, returns 1 and never reaches
// the service.
TEST_F(EntryPointTest, SecondInstanceExitsOneWithoutRunning) {
  FirstInstance first;
  ASSERT_TRUE(first.holds());
  EXPECT_EQ(RunRollbackProcess(doubles()), 1);
  EXPECT_THAT(log.records(), ElementsAre(kStartBanner, kAnotherInstance));
  EXPECT_EQ(calls->configChecks, 0);
}

// With threshold 2, the severity 1 refusal is dropped while the severity 6 start banner is kept.
TEST_F(EntryPointTest, RefusedInstanceWritesNothingBelowTheThreshold) {
  log.setSeverityThreshold(2);
  FirstInstance first;
  EXPECT_EQ(RunRollbackProcess(doubles()), 1);
  EXPECT_THAT(log.records(), ElementsAre(kStartBanner));
}

// The first holder is destroyed before the run, so its event is closed and the guard lets the run
// through.
TEST_F(EntryPointTest, RunAfterTheFirstHasEndedProceeds) {
  { FirstInstance first; }
  EXPECT_EQ(RunRollbackProcess(doubles()), 0);
  // The run closed its own event: a later run is not refused either.
  EXPECT_EQ(RunRollbackProcess(doubles()), 0);
  EXPECT_THAT(log.records(), Not(Contains(kAnotherInstance)));
  EXPECT_EQ(calls->configChecks, 2);
}

// The first logger request names the group and leaves the session and host unset.
TEST_F(EntryPointTest, BuildsTheLoggerWithTheToolsParameters) {
  EXPECT_EQ(RunRollbackProcess(doubles()), 0);
  const auto requests = log.buildRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().group, std::optional<std::u16string>(u"VaDirEzaveRev"));
  EXPECT_EQ(requests.front().sessionName, std::nullopt);
  EXPECT_EQ(requests.front().host, std::nullopt);
  EXPECT_EQ(requests.front().mechanism, 0u);
  EXPECT_NE(requests.front().module, nullptr);
}

}  // namespace
