// Runs the built nxmachine program the way people and scripts do.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "NxMachineRun.h"
#include "TempMachine.h"
#include "nxwin/machine.h"

namespace fs = std::filesystem;

namespace {

using nx::test::Outcome;
using nx::test::shellQuote;
using nx::test::slurp;

// Fixture on top of MachineTest. Its helpers place extra machines in sibling directories of the
// fixture's own machine root, so they never overlap it.
class NxMachineBinaryTest : public nx::test::MachineTest {
 protected:
  // Runs nxmachine with stdin from /dev/null; `machine` overrides NX_MACHINE when given.
  Outcome nxmachine(const std::vector<std::string>& args, const std::string& machine = "") const {
    return nx::test::runNxMachine(args, machine_.root().parent_path(), machine);
  }

  std::string fresh(const std::string& name) const {
    // Only builds the path and creates nothing, so tests can check that a failed init leaves it
    // missing.
    return (machine_.root().parent_path() / name).string();
  }
};

TEST_F(NxMachineBinaryTest, InitCreatesOnceAndRefusesForeignDirectories) {
  const auto dir = fresh("new-machine");
  auto r = nxmachine({"init", "--os", "xpsp3"}, dir);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("Created machine"), std::string::npos) << r.out;
  EXPECT_TRUE(nx::machine::isMachine(dir));
  EXPECT_EQ(nx::machine::readProfile(dir).name, "xpsp3");

  // Run again without --os on an existing machine, init succeeds, reports the stored profile, and
  // keeps xpsp3 rather than a default.
  r = nxmachine({"init"}, dir);
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("already a machine (profile xpsp3); nothing changed"), std::string::npos)
      << r.out;
  EXPECT_EQ(nx::machine::readProfile(dir).name, "xpsp3");

  // A non-empty directory that is not a machine is refused with code 1, and its existing file
  // keeps its content.
  const auto foreign = fresh("foreign");
  fs::create_directories(foreign);
  std::ofstream(fs::path(foreign) / "notes.txt") << "mine";
  r = nxmachine({"init"}, foreign);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("is not a machine"), std::string::npos) << r.err;
  EXPECT_FALSE(nx::machine::isMachine(foreign));
  EXPECT_EQ(slurp(fs::path(foreign) / "notes.txt"), "mine");

  // The error names the bad profile and lists the known ones, including win10, and the target
  // directory is never created.
  r = nxmachine({"init", "--os", "win95"}, fresh("other"));
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("unknown OS profile 'win95'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("win10"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(fresh("other")));
}

TEST_F(NxMachineBinaryTest, HelpAndUnknownCommands) {
  // Help in any form exits 0; an unknown command, no arguments or an unknown option exits 1.
  auto r = nxmachine({"--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("init"), std::string::npos);
  EXPECT_NE(r.out.find("reg"), std::string::npos);
  EXPECT_EQ(nxmachine({"init", "--help"}).rc, 0);
  EXPECT_EQ(nxmachine({"reg", "add", "/?"}).rc, 0);

  r = nxmachine({"frobnicate"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("unknown command 'frobnicate'"), std::string::npos);
  EXPECT_EQ(nxmachine({}).rc, 1);
  EXPECT_EQ(nxmachine({"init", "--bogus"}).rc, 1);
}

TEST_F(NxMachineBinaryTest, RegCommandsWorkAcrossProcessesAndNeverWaitForAnAnswer) {
  // Creates the value, so the second add below meets the overwrite question.
  auto r = nxmachine({"reg", "add", "HKLM\\SOFTWARE\\Bin", "/v", "n", "/t", "REG_DWORD", "/d", "255"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "The operation completed successfully.\n");

  // Standard input is empty: the overwrite question is answered No.
  r = nxmachine({"reg", "add", "HKLM\\SOFTWARE\\Bin", "/v", "n", "/t", "REG_DWORD", "/d", "1"});
  EXPECT_EQ(r.rc, 1);

  r = nxmachine({"reg", "query", "HKLM\\SOFTWARE\\Bin"});
  EXPECT_EQ(r.rc, 0) << r.err;
  // A DWORD is printed in hex, so 255 shows as 0xff, and the listing has a blank line before and
  // after it.
  EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Bin\n    n    REG_DWORD    0xff\n\n");

  // A missing key writes only to standard error, and standard output stays empty.
  r = nxmachine({"reg", "query", "HKLM\\SOFTWARE\\Nope"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: The system was unable to find the specified registry key or value.\n");
}

}  // namespace
