// Several processes on one machine: concurrent writers, a writer killed mid-run, and
// change notifications across processes. The children are this test program itself,
// started with NX_REG_CHILD naming what to do (see RegistryChild.Act).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"
#include "nxwin/sync.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Creates the key path if missing, sets one DWORD under it, and returns the first status that is
// not ERROR_SUCCESS.
LSTATUS writeValue(const char16_t* path, const std::u16string& name, DWORD value) {
  HKEY k = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &k, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(k);
  return rc;
}

// Copies each byte into a char16_t, which is right for the ASCII names this file builds.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Starts this program as a child doing `action`; its output is discarded.
pid_t spawnChild(const std::string& action, const fs::path& marker = {}) {
  // The child gets this process's whole environment plus NX_REG_CHILD and NX_REG_CHILD_MARKER; the
  // marker is empty when none is given.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("NX_REG_CHILD=" + action);
  env.push_back("NX_REG_CHILD_MARKER=" + marker.string());
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Re-running this executable filtered to RegistryChild.Act makes the child run only that test.
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=RegistryChild.Act";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &files, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&files);
  // EXPECT because ASSERT cannot return a value; callers catch the -1 with ASSERT_GT.
  EXPECT_EQ(rc, 0);
  return rc == 0 ? pid : -1;
}

// Exit code for a normal exit, otherwise 128 plus the signal, so a child killed with SIGKILL reads
// as 137; -1 if waitpid fails.
int waitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The number a child last wrote to its marker file, -1 before the first.
long readMarker(const fs::path& marker) {
  std::ifstream in(marker);
  long n = -1;
  in >> n;
  // A missing file or a failed read leaves the stream failed, which also yields -1.
  return in ? n : -1;
}

void writeMarker(const fs::path& marker, long n) {
  const fs::path tmp = marker.string() + ".tmp";
  std::ofstream(tmp) << n << '\n';
  fs::rename(tmp, marker);  // atomic: the parent never reads half a number
}

class RegistryProcesses : public nx::test::MachineTest {};

}  // namespace

// What a child process does; skipped in a normal run.
TEST(RegistryChild, Act) {
  // Without NX_REG_CHILD this is an ordinary skipped test; with it, the action picks one of four
  // behaviours, and a failed assertion makes the child exit nonzero.
  const char* action = std::getenv("NX_REG_CHILD");
  if (!action) GTEST_SKIP() << "runs only as a child of the registry process tests";
  const std::string a(action);
  const fs::path marker = std::getenv("NX_REG_CHILD_MARKER");
  // write:<who> writes values <who>-0 to <who>-149, and at i = 0, 10, …, 140 also a subkey
  // <who><i>: 150 values and 15 subkeys per child.
  if (a.rfind("write:", 0) == 0) {
    const std::string who = a.substr(6);
    for (int i = 0; i < 150; ++i) {
      ASSERT_EQ(writeValue(u"SOFTWARE\\Shared", widen(who + "-" + std::to_string(i)),
                           static_cast<DWORD>(i)),
                ERROR_SUCCESS);
      if (i % 10 == 0) {
        ASSERT_EQ(writeValue(widen("SOFTWARE\\Shared\\" + who + std::to_string(i)).c_str(), u"k",
                             1),
                  ERROR_SUCCESS);
      }
    }
  } else if (a == "write-until-killed") {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Crash", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // Runs until the parent's SIGKILL; a failed write ends it early with no further marker
    // updates.
    for (long i = 0;; ++i) {
      const DWORD v = static_cast<DWORD>(i);
      ASSERT_EQ(RegSetValueExW(k, widen("v" + std::to_string(i)).c_str(), 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&v), 4),
                ERROR_SUCCESS);
      writeMarker(marker, i);  // reported only once the write returned 0
    }
  } else if (a == "set-watched") {
    ASSERT_EQ(writeValue(u"SOFTWARE\\Watched", u"v", 1), ERROR_SUCCESS);
  } else if (a == "set-elsewhere") {
    ASSERT_EQ(writeValue(u"SOFTWARE\\Elsewhere", u"v", 1), ERROR_SUCCESS);
  } else {
    FAIL() << "unknown child action " << a;
  }
}

// Two children and the parent write to SOFTWARE\\Shared at once; the counts afterwards show
// whether any write was lost.
TEST_F(RegistryProcesses, ConcurrentWritersFromTwoProcessesLoseNothing) {
  ASSERT_EQ(writeValue(u"SOFTWARE\\Shared", u"parent", 0), ERROR_SUCCESS);
  const pid_t a = spawnChild("write:a");
  const pid_t b = spawnChild("write:b");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // The parent writes at the same time.
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(writeValue(u"SOFTWARE\\Shared", widen("parent-" + std::to_string(i)),
                         static_cast<DWORD>(i)),
              ERROR_SUCCESS);
  // Both children must have finished before anything is counted.
  EXPECT_EQ(waitExit(a), 0);
  EXPECT_EQ(waitExit(b), 0);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  DWORD subKeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // One parent value, 50 parent-i values and 150 from each child: 351.
  EXPECT_EQ(values, 1u + 50u + 2u * 150u);
  // 15 subkeys from each child; the parent adds none.
  EXPECT_EQ(subKeys, 2u * 15u);
  DWORD v = 0, size = 4;
  ASSERT_EQ(RegQueryValueExW(k, u"b-149", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 149u);
  RegCloseKey(k);
}

TEST_F(RegistryProcesses, AWriterKilledMidRunLosesNoReportedWrite) {
  // The marker sits beside the machine's root, outside the machine itself.
  const fs::path marker = machine_.root().parent_path() / "progress";
  const pid_t child = spawnChild("write-until-killed", marker);
  ASSERT_GT(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the child has reported at least 100 writes, giving up after 30 seconds; the
  // ASSERT_GE below catches a timeout.
  while (readMarker(marker) < 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL gives the child no chance to finish anything, so what survives is only what each
  // returned write left in the database.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  EXPECT_EQ(waitExit(child), 128 + SIGKILL);
  const long reported = readMarker(marker);
  ASSERT_GE(reported, 100);

  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Crash", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  // Every write up to and including the last reported one must read back with its own number.
  for (long i = 0; i <= reported; ++i) {
    DWORD v = 0, size = 4;
    ASSERT_EQ(RegQueryValueExW(k, widen("v" + std::to_string(i)).c_str(), nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS)
        << "value " << i << " of " << reported;
    EXPECT_EQ(v, static_cast<DWORD>(i));
  }
  RegCloseKey(k);
  // The database itself is sound, and the registry goes on working.
  sqlite3* db = nullptr;
  // The registry file is opened directly as a read-only SQLite database; integrity_check returns
  // the single row "ok" when it finds no damage.
  ASSERT_EQ(sqlite3_open_v2(nx::machine::registryPath(machine_.root()).c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
  // A fresh write after the crash must still succeed.
  EXPECT_EQ(writeValue(u"SOFTWARE\\Crash", u"after", 1), ERROR_SUCCESS);
}

// A watch here is signalled by another process's write to the watched key and not by one to a
// different key.
TEST_F(RegistryProcesses, ChangesByAnotherProcessSignalWatches) {
  ASSERT_EQ(writeValue(u"SOFTWARE\\Watched", u"v", 0), ERROR_SUCCESS);
  HKEY k = nullptr;
  // KEY_NOTIFY alone is enough access to register the watch.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Watched", 0, KEY_NOTIFY, &k),
            ERROR_SUCCESS);
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(RegNotifyChangeKeyValue(k, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE),
            ERROR_SUCCESS);
  // A change elsewhere does not signal.
  ASSERT_EQ(waitExit(spawnChild("set-elsewhere")), 0);
  // The child has already exited, so the 300 ms only give a stray signal time to show.
  EXPECT_EQ(WaitForSingleObject(event, 300), WAIT_TIMEOUT);
  ASSERT_EQ(waitExit(spawnChild("set-watched")), 0);
  // Waits up to 10 s for the signal from the second child's write.
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  RegCloseKey(k);
  CloseHandle(event);
}
