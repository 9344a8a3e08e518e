// `nxmachine reg` beside other programs: a registry that another program keeps locked, a
// machine the user may only read, and the registry left as one file after every run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "NxMachineRun.h"
#include "RegistryLocker.h"
#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

namespace fs = std::filesystem;
using nx::test::Outcome;
using nx::test::RegistryLocker;
using nx::test::shellQuote;
using nx::test::slurp;

constexpr const char* kLocked =
    "ERROR: The registry is locked by another program. Try again when it has finished.\n";
constexpr const char* kDenied = "ERROR: Access is denied.\n";
constexpr std::chrono::milliseconds kBudget{300};
constexpr std::chrono::milliseconds kSlack{3000};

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

// --- Locked by another program ---

struct LockedCase {
  RegistryLocker::Shuts who;
  std::vector<std::string> args;
};

TEST_F(RegNeighbourTest, CommandsOnALockedRegistryFailWithinTheBudgetSayingWhy) {
  const LockedCase cases[] = {
      {RegistryLocker::Shuts::Everyone, {"reg", "query", "HKLM\\SOFTWARE\\Norvex"}},
      {RegistryLocker::Shuts::Everyone, {"reg", "export", "HKLM\\SOFTWARE\\Norvex", "x.reg", "/y"}},
      {RegistryLocker::Shuts::Writers,
       {"reg", "add", "HKLM\\SOFTWARE\\Norvex", "/v", "During", "/d", "1", "/f"}},
      {RegistryLocker::Shuts::Writers, {"reg", "delete", "HKLM\\SOFTWARE\\Norvex", "/v", "Before", "/f"}},
  };
  const std::string environment = "NX_REGISTRY_LOCK_WAIT_MS=" + std::to_string(kBudget.count());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    RegistryLocker locker(database(), c.who);
    ASSERT_TRUE(locker.holding());
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = nxmachine(c.args, environment);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBudget + kSlack);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, kLocked);
  }
  // Nothing changed, and the registry serves the same commands once it is free.
  const Outcome q = nxmachine({"reg", "query", "HKLM\\SOFTWARE\\Norvex", "/v", "Before"});
  EXPECT_EQ(q.rc, 0) << q.err;
  EXPECT_NE(q.out.find("Before    REG_DWORD    0x7"), std::string::npos) << q.out;
  EXPECT_EQ(nxmachine({"reg", "query", "HKLM\\SOFTWARE\\Norvex", "/v", "During"}).rc, 1);
}

// --- A machine the user may only read ---

// Runs nxmachine as the unprivileged user "nobody" (uid 65534); exits 125 when this process
// may not switch users, 127 when nobody may not run the program.
Outcome runAsNobody(const std::vector<std::string>& args, const fs::path& scratch) {
  const std::string program = (nx::test::binaryDir() / "tools" / "nxmachine").string();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const std::string out = (scratch / "out").string(), err = (scratch / "err").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int n = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0) _exit(126);
    dup2(n, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    execv(program.c_str(), pointers.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(scratch / "out"), slurp(scratch / "err")};
}

// One way of running nxmachine against a machine it may only read.
struct ReadOnlyRun {
  const char* name;
  std::function<Outcome(RegNeighbourTest&, const std::vector<std::string>&)> run;
};

void PrintTo(const ReadOnlyRun& run, std::ostream* os) { *os << run.name; }

class ReadOnlyMachineTest : public RegNeighbourTest,
                            public ::testing::WithParamInterface<ReadOnlyRun> {
 protected:
  // The folder and the database as another user's machine, shared for reading.
  void SetUp() override {
    RegNeighbourTest::SetUp();
    ASSERT_FALSE(logLeft());
    ASSERT_FALSE(fs::exists(database().string() + "-shm"));
    fs::permissions(scratch_, fs::perms::all);
    fs::permissions(machine_.root().parent_path(), static_cast<fs::perms>(0755));
    fs::permissions(machine_.root(), static_cast<fs::perms>(0555));
    fs::permissions(database(), static_cast<fs::perms>(0444));
  }
  void TearDown() override { giveBack(); }
  void giveBack() {
    fs::permissions(machine_.root(), static_cast<fs::perms>(0755));
    fs::permissions(database(), static_cast<fs::perms>(0644));
  }
};

TEST_P(ReadOnlyMachineTest, IsQueriedAndExportedButNotChanged) {
  const auto run = [this](const std::vector<std::string>& args) { return GetParam().run(*this, args); };
  const Outcome q = run({"reg", "query", "HKLM\\SOFTWARE\\Norvex"});
  if (q.rc == 125 || q.rc == 127) GTEST_SKIP() << "nobody may not run nxmachine here (" << q.rc << ")";
  EXPECT_EQ(q.rc, 0) << q.err;
  EXPECT_NE(q.out.find("Before    REG_DWORD    0x7"), std::string::npos) << q.out;

  const fs::path exported = scratch_ / "norvex.reg";
  const Outcome e = run({"reg", "export", "HKLM\\SOFTWARE\\Norvex", exported.string(), "/y"});
  EXPECT_EQ(e.rc, 0) << e.err;
  EXPECT_NE(slurp(exported).size(), 0u);

  const std::vector<std::vector<std::string>> writes = {
      {"reg", "add", "HKLM\\SOFTWARE\\Norvex", "/v", "Before", "/t", "REG_DWORD", "/d", "8", "/f"},
      {"reg", "add", "HKLM\\SOFTWARE\\Norvex\\New", "/f"},
      {"reg", "delete", "HKLM\\SOFTWARE\\Norvex", "/v", "Before", "/f"},
      {"reg", "delete", "HKLM\\SOFTWARE\\Norvex", "/f"},
      {"reg", "import", exported.string()},
  };
  for (const auto& w : writes) {
    const Outcome r = run(w);
    EXPECT_EQ(r.rc, 1) << w[1] << ' ' << w[2];
    EXPECT_EQ(r.err, kDenied) << w[1] << ' ' << w[2];
  }
  giveBack();
  const Outcome after = nxmachine({"reg", "query", "HKLM\\SOFTWARE\\Norvex", "/s"});
  EXPECT_EQ(after.rc, 0) << after.err;
  EXPECT_EQ(after.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Norvex\n    Before    REG_DWORD    0x7\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReadOnlyMachineTest,
    ::testing::Values(
        // Marked read-only: the same behaviour, also where permissions do not bite (root).
        ReadOnlyRun{"MarkedReadOnly",
                    [](RegNeighbourTest& t, const std::vector<std::string>& args) {
                      return t.nxmachine(args, "NX_REGISTRY_READ_ONLY=1");
                    }},
        // The folder's own permissions, for an unprivileged user.
        ReadOnlyRun{"UnprivilegedUser",
                    [](RegNeighbourTest& t, const std::vector<std::string>& args) {
                      return ::geteuid() == 0 ? runAsNobody(args, t.scratch_) : t.nxmachine(args);
                    }}),
    [](const ::testing::TestParamInfo<ReadOnlyRun>& info) { return info.param.name; });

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
