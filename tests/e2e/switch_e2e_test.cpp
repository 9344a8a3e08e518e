// The whole switch done by the built program on a machine with the suite laid by
// `nxmachine suite install`: the subscription manager's library loaded into the tool, the
// installer started as a process of its own, and the outcome read back with `nxmachine suite`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ToolRun.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// `nxmachine suite` as a user reads it.
std::string suiteState(const nx::test::UserMachine& machine) {
  const auto out = machine.machine().parent_path() / "suite.txt";
  const std::string command = nx::test::program("tools/nxmachine") + " suite >'" + out.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SwitchProgramTest, AnOldSystemSwitchesOffThroughTheSuitesComponents) {
  nx::test::UserMachine machine;
  ASSERT_EQ(nx::test::nxmachine("init --os vistasp2"), 0);
  ASSERT_EQ(nx::test::nxmachine("suite install --oobe on --products ZHQ,NXAV,NXFW"), 0);
  ASSERT_EQ(nx::test::nxmachine("reg add \"HKLM\\SOFTWARE\\Norvex\\ZHQ\\Scheduler\\nxocrollback\" /f"), 0);
  ASSERT_EQ(nx::test::nxmachine("logging file Severity=1"), 0);

  EXPECT_EQ(nx::test::nxocrollback(), 0);

  const std::string state = suiteState(machine);
  EXPECT_THAT(state, HasSubstr("OOBEv3:         off (OCEnable 0)"));
  EXPECT_THAT(state, HasSubstr("ProductSetup:   1 (protected record)"));
  EXPECT_THAT(state, HasSubstr("  ZHQ\n  NXAV  flags=1\n  NXFW  flags=1\n"));
  EXPECT_THAT(state, HasSubstr("  0001  Nxinst.exe \"C:\\Program Files\\Norvex\\ZHQ\\\\custom_uninstall\\nxocdis.inf\" "
                               "/install /DoNotDeleteSetupFiles\n        exit code 0, 1 registry line(s) applied\n"));
  EXPECT_THAT(state, Not(HasSubstr("0002")));

  const std::string log = machine.logText();
  EXPECT_THAT(log, HasSubstr("Disabling OOBEv3"));
  EXPECT_THAT(log, HasSubstr("Show the Activate Product link successful"));
  EXPECT_THAT(log, HasSubstr("Execute INF :nxocdis.inf"));
  EXPECT_THAT(log, HasSubstr("NxInst Process executed and returned"));
  EXPECT_THAT(log, Not(HasSubstr("Disabling One Click Failed")));
  EXPECT_THAT(log, HasSubstr("Rollback status success"));
  EXPECT_NE(nx::test::nxmachine("reg query \"HKLM\\SOFTWARE\\Norvex\\ZHQ\\Scheduler\\nxocrollback\""), 0);
}

}  // namespace
