// The whole job with the reference service: the configuration document decides, the built
// program switches through the suite's stand-ins, and the next run leaves things alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ConfigServiceProcess.h"
#include "ToolRun.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSame = "OOBEv3 Web master and local flag are same  - do nothing!";

std::string suiteState(const nx::test::UserMachine& machine) {
  const auto out = machine.machine().parent_path() / "suite.txt";
  const std::string command = nx::test::program("tools/nxmachine") + " suite >'" + out.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The document the service answers with: en-us (site 1), build 5678, on or off.
void writeDocument(const std::filesystem::path& folder, bool on) {
  std::filesystem::create_directories(folder);
  const char* value = on ? "32" : "0";
  std::ofstream(folder / "default.xml") << "<ConfigurationSettings><Site id=\"1\" value=\"" << value
                                        << "\"><Build id=\"5678\" value=\"" << value
                                        << "\"/></Site></ConfigurationSettings>";
}

TEST(SwitchServiceTest, TheDocumentSwitchesTheSuiteOnThenOffAndASecondRunDoesNothing) {
  nx::test::UserMachine machine;
  const auto dir = machine.machine().parent_path();
  ASSERT_EQ(nx::test::nxmachine("init"), 0);
  ASSERT_EQ(nx::test::nxmachine("suite install --lang en-us --affid 1234 --build 5678 --oobe off"), 0);
  ASSERT_EQ(nx::test::nxmachine("logging file Severity=1"), 0);
  writeDocument(dir / "documents", true);
  nx::test::ConfigServiceProcess service(dir / "service-state", {"--documents", (dir / "documents").string()});
  ASSERT_EQ(nx::test::nxmachine("trust add '" + service.caCertificate().string() + "'"), 0);
  ASSERT_EQ(nx::test::nxmachine("service set https://127.0.0.1:" + std::to_string(service.port())), 0);

  // Off locally, on in the document: the installer switches it on.
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  std::string state = suiteState(machine);
  EXPECT_THAT(state, HasSubstr("OOBEv3:         on (OCEnable 1)"));
  EXPECT_THAT(state, HasSubstr("  0001  Nxinst.exe \"C:\\Program Files\\Norvex\\ZHQ\\\\custom_uninstall\\nxocena.inf\""));
  EXPECT_THAT(state, HasSubstr("ProductSetup:   (not set)"));
  EXPECT_THAT(machine.logText(), HasSubstr("NxInst Process executed and returned"));

  // The same answer again: nothing to do, no installer.
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  EXPECT_THAT(machine.logText(), HasSubstr(kSame));
  EXPECT_THAT(suiteState(machine), Not(HasSubstr("0002")));

  // The document turns it off: the products are marked, the link written, then the installer.
  writeDocument(dir / "documents", false);
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  state = suiteState(machine);
  EXPECT_THAT(state, HasSubstr("OOBEv3:         off (OCEnable 0)"));
  EXPECT_THAT(state, HasSubstr("ProductSetup:   1 (protected record)"));
  EXPECT_THAT(state, HasSubstr("  ZHQ\n  NXAV  flags=1\n  NXFW  flags=1\n"));
  EXPECT_THAT(state, HasSubstr("  0002  Nxinst.exe \"C:\\Program Files\\Norvex\\ZHQ\\\\custom_uninstall\\nxocdis.inf\""));
}

}  // namespace
