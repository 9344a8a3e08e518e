// Named events and mutexes seen from two processes. The second process is this test
// program itself, started again with NX_KERNEL_TEST_ROLE set: it then plays one small
// role (below) instead of running the tests.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/sync.h"
#include "nxwin/text.h"

extern char** environ;

namespace {

constexpr char kRoleVariable[] = "NX_KERNEL_TEST_ROLE";
constexpr char kNameVariable[] = "NX_KERNEL_TEST_NAME";

void say(DWORD value) {
  const std::string line = std::to_string(value) + "\n";
  [[maybe_unused]] const auto n = ::write(STDOUT_FILENO, line.data(), line.size());
}

// Blocks until the parent closes our stdin (or kills us).
void awaitParent() {
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
}

constexpr int kIncrements = 200;

// Adds one to the number in <machine>/counter, in a read-then-write that two unguarded
// writers would interleave and lose updates with.
void incrementCounter() {
  const std::string path = std::string(std::getenv("NX_MACHINE")) + "/counter";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  char text[32] = {};
  const auto n = ::pread(fd, text, sizeof text - 1, 0);
  const long value = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  ::usleep(50);  // widen the window in which an unguarded writer would get in
  const std::string next = std::to_string(value + 1);
  [[maybe_unused]] const auto w = ::pwrite(fd, next.data(), next.size(), 0);
  ::close(fd);
}

void countUnderMutex(HANDLE mutex) {
  for (int i = 0; i < kIncrements; ++i) {
    if (WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return;
    incrementCounter();
    ReleaseMutex(mutex);
  }
}

// The roles: each reports GetLastError() after opening the name, then waits for the
// parent before it lets go.
int playRole(const std::string& role, const std::u16string& name) {
  if (role == "hold-event") {
    const HANDLE h = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    say(h ? GetLastError() : 0xFFFFFFFFu);
    awaitParent();
    CloseHandle(h);
  } else if (role == "set-event") {
    const HANDLE h = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    say(h ? GetLastError() : 0xFFFFFFFFu);
    SetEvent(h);
    awaitParent();
  } else if (role == "own-mutex") {
    const HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
    say(h ? GetLastError() : 0xFFFFFFFFu);
    awaitParent();
    ReleaseMutex(h);
    CloseHandle(h);
  } else if (role == "count") {
    const HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    say(h ? GetLastError() : 0xFFFFFFFFu);
    countUnderMutex(h);
    CloseHandle(h);
    awaitParent();
  } else {
    return 2;
  }
  return 0;
}

// Runs before main: a child started for a role never reaches the tests.
[[maybe_unused]] const bool kRolePlayed = [] {
  const char* role = std::getenv(kRoleVariable);
  const char* name = std::getenv(kNameVariable);
  if (role && name) std::_Exit(playRole(role, nx::text::fromUtf8(name)));
  return false;
}();

// A child process playing one role on the current machine (NX_MACHINE is inherited).
class Child {
 public:
  Child(const std::string& role, const std::string& name) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kRoleVariable) + "=" + role);
    env.push_back(std::string(kNameVariable) + "=" + name);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (rc != 0) throw std::runtime_error("posix_spawn");
  }
  ~Child() {
    if (pid_ > 0) kill();
    if (toChild_ >= 0) ::close(toChild_);
    ::close(fromChild_);
  }

  // The child's report; a child that says nothing within a generous guard time fails
  // the test instead of hanging it.
  std::string report() {
    std::string line;
    pollfd p{fromChild_, POLLIN, 0};
    char c;
    while (::poll(&p, 1, 20000) > 0 && ::read(fromChild_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  // Lets the child finish its role normally and waits for it to exit.
  int finish() {
    ::close(toChild_);
    toChild_ = -1;
    return reap();
  }

  void kill() {
    ::kill(pid_, SIGKILL);
    reap();
  }

 private:
  int reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

const std::string kGuardName = "9EB45631-3E90-4e77-A88E-E5A7772A3A1A";
const std::u16string kGuardName16 = u"9EB45631-3E90-4e77-A88E-E5A7772A3A1A";

// Creates the guard event as the tool does and tells whether another holder exists.
DWORD createGuardAndClose() {
  const HANDLE h = CreateEventW(nullptr, FALSE, FALSE, kGuardName16.c_str());
  const DWORD error = GetLastError();
  EXPECT_NE(h, nullptr);
  CloseHandle(h);
  return error;
}

class NamedObjectsAcrossProcesses : public nx::test::MachineTest {};

TEST_F(NamedObjectsAcrossProcesses, SingleInstanceEventExistsExactlyWhileTheFirstProcessHoldsIt) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "first instance killed" : "first instance ends normally");
    Child first("hold-event", kGuardName);
    ASSERT_EQ(first.report(), "0");
    EXPECT_EQ(createGuardAndClose(), ERROR_ALREADY_EXISTS);
    // Our own open and close must not have taken the name away from the holder.
    EXPECT_EQ(createGuardAndClose(), ERROR_ALREADY_EXISTS);
    if (killed)
      first.kill();
    else
      first.finish();
    EXPECT_EQ(createGuardAndClose(), ERROR_SUCCESS);
  }
}

TEST_F(NamedObjectsAcrossProcesses, AnotherProcessSeesTheEventOnlyWhileWeHoldIt) {
  const HANDLE mine = CreateEventW(nullptr, FALSE, FALSE, kGuardName16.c_str());
  ASSERT_NE(mine, nullptr);
  {
    Child second("hold-event", kGuardName);
    EXPECT_EQ(second.report(), "183");
    second.finish();
  }
  CloseHandle(mine);
  Child later("hold-event", kGuardName);
  EXPECT_EQ(later.report(), "0");
}

TEST_F(NamedObjectsAcrossProcesses, EventSetByAnotherProcessReleasesOneWait) {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"cross-process-event");
  ASSERT_NE(event, nullptr);
  Child setter("set-event", "cross-process-event");
  EXPECT_EQ(setter.report(), "183");
  EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // auto-reset: consumed by the wait
  setter.finish();
  CloseHandle(event);
}

TEST_F(NamedObjectsAcrossProcesses, MutexOfADeadOwnerIsAbandonedToTheNextWaiter) {
  Child owner("own-mutex", "Global\\shared-log-mutex");
  ASSERT_EQ(owner.report(), "0");
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"shared-log-mutex");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(mutex, 30), WAIT_TIMEOUT);

  owner.kill();
  EXPECT_EQ(WaitForSingleObject(mutex, 20000), WAIT_ABANDONED);
  // The abandoned wait made us the owner, recursively like any other.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Released properly: the next owner is told nothing was abandoned.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST_F(NamedObjectsAcrossProcesses, MutexReleasedByItsOwnerIsNotAbandoned) {
  Child owner("own-mutex", "log-mutex");
  ASSERT_EQ(owner.report(), "0");
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, u"log-mutex");  // exists: no ownership
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  owner.finish();  // releases, then exits
  EXPECT_EQ(WaitForSingleObject(mutex, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST_F(NamedObjectsAcrossProcesses, MutexKeepsWritersOfTwoProcessesApart) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"counter-mutex");
  ASSERT_NE(mutex, nullptr);
  Child other("count", "counter-mutex");
  ASSERT_EQ(other.report(), "183");  // the child counts from here on
  // Three writers: the child, a second thread of ours and this thread.
  std::thread secondThread([mutex] { countUnderMutex(mutex); });
  countUnderMutex(mutex);
  secondThread.join();
  other.finish();
  std::ifstream in(machine_.root() / "counter");
  long value = 0;
  in >> value;
  EXPECT_EQ(value, 3 * kIncrements);
  CloseHandle(mutex);
}

}  // namespace
