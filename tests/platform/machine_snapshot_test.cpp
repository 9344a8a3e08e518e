// The process's kept view of the machine: which machine the environment names, and its
// OS profile, seen again exactly when they change and safe to ask for from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "TempMachine.h"
#include "nxwin/codepage.h"
#include "nxwin/machine.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Rewrites the profile record the way another process would: a new file renamed into
// place, without this process's writeProfile knowing of it.
void rewriteFromOutside(const fs::path& root, UINT codePage) {
  auto p = nx::machine::readProfile(root);
  p.ansiCodePage = codePage;
  const fs::path scratch = root.parent_path() / "elsewhere";
  fs::create_directories(scratch);
  fs::copy_file(root / "machine.profile", scratch / "machine.profile",
                fs::copy_options::overwrite_existing);
  ASSERT_TRUE(nx::machine::writeProfile(scratch, p));
  nx::machine::setProfileRecheckInterval(1h);  // the write above told this process; undo that
  (void)nx::machine::profile();
  fs::rename(scratch / "machine.profile", root / "machine.profile");
}

class MachineSnapshotTest : public nx::test::MachineTest {
 protected:
  void TearDown() override { nx::machine::setProfileRecheckInterval(1s); }
};

}  // namespace

TEST_F(MachineSnapshotTest, PointingTheEnvironmentElsewhereSwitchesMachinesAtOnce) {
  nx::machine::setProfileRecheckInterval(1h);  // the switch must not wait for a recheck
  auto xp = nx::machine::readProfile(machine_.root());
  EXPECT_EQ(GetACP(), 1252u);
  {
    nx::test::TempMachine other("xpsp3");
    auto p = nx::machine::profile();
    p.ansiCodePage = 1251;
    ASSERT_TRUE(nx::machine::writeProfile(other.root(), p));
    EXPECT_EQ(nx::machine::root(), other.root());
    EXPECT_EQ(nx::machine::profile().name, "xpsp3");
    EXPECT_EQ(GetACP(), 1251u);
  }
  // Back on the first machine, which kept its own record.
  EXPECT_EQ(nx::machine::root(), machine_.root());
  EXPECT_EQ(nx::machine::profile().name, xp.name);
  EXPECT_EQ(GetACP(), 1252u);
}

TEST_F(MachineSnapshotTest, WithoutNxMachineTheDataFoldersChooseTheMachine) {
  const char* saved = std::getenv("NX_MACHINE");
  const std::string keep = saved ? saved : "";
  ::unsetenv("NX_MACHINE");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string keepXdg = xdg ? xdg : "";
  ::setenv("XDG_DATA_HOME", "/nonexistent/data", 1);
  EXPECT_EQ(nx::machine::root(), fs::path("/nonexistent/data/nxocrollback/machine"));
  ::setenv("XDG_DATA_HOME", "/nonexistent/other", 1);
  EXPECT_EQ(nx::machine::root(), fs::path("/nonexistent/other/nxocrollback/machine"));
  ::unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  EXPECT_EQ(nx::machine::root(),
            fs::path(home && *home ? home : "/tmp") / ".local/share/nxocrollback/machine");
  if (!keepXdg.empty()) ::setenv("XDG_DATA_HOME", keepXdg.c_str(), 1);
  ::setenv("NX_MACHINE", keep.c_str(), 1);
  EXPECT_EQ(nx::machine::root(), machine_.root());
}

TEST_F(MachineSnapshotTest, ThisProcessRewritingTheRecordIsSeenAtOnce) {
  nx::machine::setProfileRecheckInterval(1h);
  for (UINT cp : {1251u, 932u, 1252u}) {
    auto p = nx::machine::profile();
    p.ansiCodePage = cp;
    ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
    EXPECT_EQ(GetACP(), cp);
  }
}

TEST_F(MachineSnapshotTest, AnotherProcessRewritingTheRecordIsSeenAtTheNextRecheck) {
  ASSERT_EQ(GetACP(), 1252u);
  rewriteFromOutside(machine_.root(), 1250);
  // Within the interval the kept answer stands: no look at the disk per call.
  EXPECT_EQ(GetACP(), 1252u);
  nx::machine::setProfileRecheckInterval(0ms);
  EXPECT_EQ(GetACP(), 1250u);
  // A rewrite that keeps the size and the time stamp still shows: it is a new file.
  rewriteFromOutside(machine_.root(), 1251);
  nx::machine::setProfileRecheckInterval(0ms);
  EXPECT_EQ(GetACP(), 1251u);
}

TEST_F(MachineSnapshotTest, ARecordThatAppearsOrGoesIsNoticed) {
  nx::machine::setProfileRecheckInterval(0ms);
  auto p = nx::machine::profile();
  p.ansiCodePage = 1253;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  ASSERT_EQ(GetACP(), 1253u);
  const fs::path record = machine_.root() / "machine.profile";
  const fs::path aside = machine_.root().parent_path() / "aside.profile";
  fs::rename(record, aside);
  EXPECT_EQ(GetACP(), 1252u);  // no record: the default profile
  fs::rename(aside, record);
  EXPECT_EQ(GetACP(), 1253u);
}

TEST_F(MachineSnapshotTest, ManyThreadsReadWhileTheRecordIsRewritten) {
  nx::machine::setProfileRecheckInterval(0ms);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        // The reference must stay whole while other threads replace the snapshot.
        const auto& p = nx::machine::profile();
        const UINT cp = p.ansiCodePage;
        if ((cp != 1252 && cp != 1251) || p.name != "win10") ++unexpected;
        if (nx::machine::root() != machine_.root()) ++unexpected;
      }
    });
  auto p = nx::machine::readProfile(machine_.root());
  for (int i = 0; i < 200; ++i) {
    p.ansiCodePage = (i % 2) ? 1252 : 1251;
    ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(unexpected.load(), 0);
  // Every thread ends on the last record written.
  std::atomic<UINT> seen{0};
  std::thread([&] { seen = GetACP(); }).join();
  EXPECT_EQ(seen.load(), 1252u);
  EXPECT_EQ(GetACP(), 1252u);
}
