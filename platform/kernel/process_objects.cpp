// The objects behind process and thread handles: waitable until the host process ends,
// then signalled for good, with its exit code kept once it has been reaped.
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>

#include "nxwin/process.h"
#include "sync_objects.h"

namespace nx::kernel {

namespace {

DWORD exitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
  return 0;
}

class ProcessObject : public Waitable {
 public:
  explicit ProcessObject(pid_t pid) : pid_(pid) {}

  // A child nobody waited for is reaped here if it has ended; one that still runs is
  // left to the host (it is reaped when this process ends).
  ~ProcessObject() override { reap(false); }

  DWORD wait(DWORD milliseconds) override {
    if (milliseconds == INFINITE) {
      // Blocks without reaping, so that other waiters are not held behind a lock; the
      // reap below then takes the result.
      siginfo_t info{};
      while (!ended() && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
             errno == EINTR) {
      }
      return reap(true) ? WAIT_OBJECT_0 : WAIT_FAILED;
    }
    const auto deadline = deadlineAfter(milliseconds);
    unsigned round = 0;
    for (;;) {
      if (reap(false)) return WAIT_OBJECT_0;
      if (failed()) return WAIT_FAILED;
      if (passed(deadline)) return WAIT_TIMEOUT;
      pollPause(round, deadline);
    }
  }

  DWORD exitCode() {
    reap(false);
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

 private:
  bool ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }
  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

  // True once the process has ended (reaping it now if needed).
  bool reap(bool block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return true;
    if (failed_) return false;
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
      ended_ = true;
      exitCode_ = exitCodeFromStatus(status);
      return true;
    }
    // Someone else reaped it (or it was never our child): nothing more can be learnt.
    if (got < 0) failed_ = true;
    return false;
  }

  const pid_t pid_;
  std::mutex mutex_;
  bool ended_ = false;
  bool failed_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

// The main thread of a child: it ends with the process.
class ThreadObject : public Waitable {
 public:
  explicit ThreadObject(std::shared_ptr<ProcessObject> process) : process_(std::move(process)) {}
  DWORD wait(DWORD milliseconds) override { return process_->wait(milliseconds); }

 private:
  std::shared_ptr<ProcessObject> process_;
};

}  // namespace

ProcessHandles insertProcessHandles(int hostProcessId) {
  auto process = std::make_shared<ProcessObject>(static_cast<pid_t>(hostProcessId));
  ProcessHandles handles;
  handles.thread = insertHandle(std::make_shared<ThreadObject>(process));
  handles.process = insertHandle(std::move(process));
  return handles;
}

bool processExitCode(HANDLE handle, DWORD* exitCode) {
  const auto object = lookupHandle(handle);
  if (auto process = std::dynamic_pointer_cast<ProcessObject>(object)) {
    *exitCode = process->exitCode();
    return true;
  }
  return false;
}

}  // namespace nx::kernel
