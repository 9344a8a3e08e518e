// The program beside another program that keeps the registry locked: the run costs a
// bounded time, goes on as with failed reads, and still writes its file log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "RegistryLocker.h"
#include "ToolRun.h"
#include "nxwin/machine.h"

namespace {

using ::testing::HasSubstr;
using nx::test::RegistryLocker;

constexpr const char* kStart = "OOBE v3 Rollback - START -------------------------------------";
constexpr const char* kEnd = "OOBE v3 Rollback - End  -------------------------------------";
constexpr std::chrono::milliseconds kBudget{500};
// Far less than the run took when every statement waited on its own (tens of seconds).
constexpr std::chrono::milliseconds kSlack{5000};

class LockedRegistryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nx::test::nxmachine("init"), 0);
    // The file log, chosen in the registry that the neighbour then locks.
    ASSERT_EQ(nx::test::nxmachine("logging file Severity=1"), 0);
    // Nothing listens there: the service call fails at once, on this machine.
    ASSERT_EQ(nx::test::nxmachine("service set https://127.0.0.1:1"), 0);
  }

  std::filesystem::path database() const { return nx::machine::registryPath(machine.machine()); }
  bool logLeft() const { return std::filesystem::exists(database().string() + "-wal"); }

  nx::test::UserMachine machine;
};

TEST_F(LockedRegistryRunTest, TheRunEndsWithinTheBudgetAndKeepsItsFileLog) {
  for (const auto who : {RegistryLocker::Shuts::Everyone, RegistryLocker::Shuts::Writers}) {
    SCOPED_TRACE(who == RegistryLocker::Shuts::Everyone ? "readers shut out" : "writers shut out");
    std::filesystem::remove_all(machine.logRoot());
    RegistryLocker locker(database(), who);
    ASSERT_TRUE(locker.holding());
    const auto start = std::chrono::steady_clock::now();
    const int rc = nx::test::runCommand("NX_REGISTRY_LOCK_WAIT_MS=" + std::to_string(kBudget.count()) +
                                        " " + nx::test::program("app/nxocrollback"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBudget + kSlack);
    EXPECT_EQ(rc, 0);
    const std::string log = machine.logText();
    EXPECT_THAT(log, HasSubstr(kStart));
    EXPECT_THAT(log, HasSubstr(kEnd));
  }
}

TEST_F(LockedRegistryRunTest, AFinishedRunLeavesTheRegistryAsOneFile) {
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  EXPECT_THAT(machine.logText(), HasSubstr(kEnd));  // the logger's exit-time teardown ran too
  EXPECT_FALSE(logLeft());
}

}  // namespace
