// `nxmachine reg` beside other programs: the registry left as one file after every run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NxMachineRun.h"
#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

namespace fs = std::filesystem;
using nx::test::Outcome;
using nx::test::shellQuote;
using nx::test::slurp;

class RegNeighbourTest : public nx::test::MachineTest {
 public:
  void SetUp() override {
    scratch_ = machine_.root().parent_path() / "scratch";
    fs::create_directories(scratch_);
    ASSERT_EQ(nxmachine({"reg", "add", "HKLM\\SOFTWARE\\Norvex", "/v", "Before", "/t",
                         "REG_DWORD", "/d", "7", "/f"})
                  .rc,
              0);
    // Setting up the machine opened this process's connection: closing it removes the
    // write-ahead log and its index, as any last program to close the machine does.
    nx::registry::resetConnection();
  }

  // nxmachine with `environment` ("NAME=value ...") before it on the command line.
  Outcome nxmachine(const std::vector<std::string>& args, const std::string& environment = "") {
    std::string cmd = environment + " " + shellQuote((nx::test::binaryDir() / "tools" / "nxmachine").string());
    for (const auto& a : args) cmd += " " + shellQuote(a);
    cmd += " </dev/null >" + shellQuote((scratch_ / "out").string()) + " 2>" +
           shellQuote((scratch_ / "err").string());
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(scratch_ / "out"),
            slurp(scratch_ / "err")};
  }

  fs::path database() const { return nx::machine::registryPath(machine_.root()); }
  bool logLeft() const { return fs::exists(database().string() + "-wal"); }

  fs::path scratch_;
};

// --- Closing the registry at exit ---

TEST_F(RegNeighbourTest, EveryRunLeavesTheRegistryAsOneFile) {
  // Each command writes through the write-ahead log; closing the connection at exit puts
  // the changes into the database file and removes the log.
  ASSERT_EQ(nxmachine({"reg", "add", "HKLM\\SOFTWARE\\Norvex", "/v", "After", "/d", "x", "/f"}).rc, 0);
  EXPECT_FALSE(logLeft());
  ASSERT_EQ(nxmachine({"logging", "file", "Severity=1"}).rc, 0);
  EXPECT_FALSE(logLeft());
  const Outcome q = nxmachine({"reg", "query", "HKLM\\SOFTWARE\\Norvex", "/v", "After"});
  EXPECT_EQ(q.rc, 0) << q.err;
  EXPECT_FALSE(logLeft());
}

}  // namespace
