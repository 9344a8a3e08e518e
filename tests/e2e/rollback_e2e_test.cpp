// The built program run as a user would run it: a machine made with nxmachine, the suite's
// state added with `nxmachine reg add`, file logging on, and the log read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ToolRun.h"
#include "nxwin/sync.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kStart = "OOBE v3 Rollback - START -------------------------------------";
constexpr const char* kEnd = "OOBE v3 Rollback - End  -------------------------------------";

class RollbackProgramTest : public ::testing::Test {
 protected:
  // `severity`: the file logger's threshold; 1 lets the Normal records through.
  void prepare(const std::string& os = "", int severity = 1) {
    ASSERT_EQ(nx::test::nxmachine(os.empty() ? "init" : "init --os " + os), 0);
    const std::string substitute = "\"HKLM\\SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\"";
    ASSERT_EQ(nx::test::nxmachine("reg add " + substitute + " /v affid /t REG_SZ /d 1234-5678 /f"), 0);
    ASSERT_EQ(nx::test::nxmachine("reg add " + substitute + " /v Lang /t REG_SZ /d en-us /f"), 0);
    ASSERT_EQ(nx::test::nxmachine("reg add " + substitute + " /v version2 /t REG_SZ /d 10.5 /f"), 0);
    const std::string queryParams = "\"HKLM\\SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams\"";
    ASSERT_EQ(nx::test::nxmachine("reg add " + queryParams + " /v OCEnable /t REG_SZ /d 1 /f /reg:64"),
              0);
    ASSERT_EQ(nx::test::nxmachine("logging file Severity=" + std::to_string(severity)), 0);
    // The run calls the configuration service; a loopback port where nothing listens keeps
    // the call on this machine (it fails at once).
    ASSERT_EQ(nx::test::nxmachine("service set https://127.0.0.1:1"), 0);
  }

  nx::test::UserMachine machine;
};

TEST_F(RollbackProgramTest, RunLogsTheSuiteStateAndExitsZero) {
  prepare();
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  const std::string log = machine.logText();
  EXPECT_THAT(log, HasSubstr(kStart));
  EXPECT_THAT(log, HasSubstr("Current Oobev3 state: 1"));
  EXPECT_THAT(log, HasSubstr("AffID: 1234 LCID: 1033 LangIDen-us Build ID:5678"));
  EXPECT_THAT(log, HasSubstr(" OS Check Passed, Supported OS (Win7 or higher) is Installed"));
  EXPECT_THAT(log, HasSubstr("WS config check failed. Error code:"));
  EXPECT_THAT(log, HasSubstr(kEnd));
  EXPECT_LT(log.find(kStart), log.find("Current Oobev3 state: 1"));
  EXPECT_LT(log.find("Current Oobev3 state: 1"), log.find(kEnd));
}

TEST_F(RollbackProgramTest, WindowsSevenTakesTheServicePath) {
  prepare("win7sp1");
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  const std::string log = machine.logText();
  EXPECT_THAT(log, HasSubstr(" OS Check Passed, Supported OS (Win7 or higher) is Installed"));
  EXPECT_THAT(log, HasSubstr("WS config check failed. Error code:"));
  EXPECT_THAT(log, HasSubstr(kEnd));
}

TEST_F(RollbackProgramTest, VistaTakesTheUnsupportedOsPath) {
  prepare("vistasp2");
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  const std::string log = machine.logText();
  EXPECT_THAT(log, HasSubstr("OS check failed. Its not Win7 or higher OS"));
  EXPECT_THAT(log, HasSubstr("Apply the changes for unsupported OS "));
  EXPECT_THAT(log, HasSubstr("Disable OOBEv3 "));
  EXPECT_THAT(log, Not(HasSubstr("WS config check failed")));
  EXPECT_THAT(log, HasSubstr("Rollback status success"));
  EXPECT_THAT(log, HasSubstr(kEnd));
}

TEST_F(RollbackProgramTest, SecondInstanceIsRefused) {
  prepare();
  {
    // This process plays the first instance: it holds the event on the same machine.
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, u"9EB45631-3E90-4e77-A88E-E5A7772A3A1A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(nx::test::nxocrollback(), 1);
    CloseHandle(first);
  }
  std::string log = machine.logText();
  EXPECT_THAT(log, HasSubstr(kStart));
  EXPECT_THAT(log, HasSubstr("Another instance running"));
  EXPECT_THAT(log, Not(HasSubstr("Current Oobev3 state")));
  EXPECT_THAT(log, Not(HasSubstr(kEnd)));

  // Once the first instance is gone the next start runs.
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  log = machine.logText();
  EXPECT_THAT(log, HasSubstr(kEnd));
}

TEST_F(RollbackProgramTest, RefusedInstanceStaysSilentWhenNormalRecordsAreFiltered) {
  prepare("", 2);
  HANDLE first = CreateEventW(nullptr, FALSE, FALSE, u"9EB45631-3E90-4e77-A88E-E5A7772A3A1A");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(nx::test::nxocrollback(), 1);
  CloseHandle(first);
  const std::string log = machine.logText();
  EXPECT_THAT(log, HasSubstr(kStart));
  EXPECT_THAT(log, Not(HasSubstr("Another instance running")));
}

}  // namespace
