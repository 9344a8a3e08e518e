// Unnamed events and mutexes: plain in-process objects on the host's thread primitives.
#include <thread>

#include "sync_objects.h"

namespace nx::kernel {

// INFINITE gives no deadline. Any other value becomes an absolute time, so a 100 ms wait ends at
// now plus 100 ms however many times the wait loops.
std::optional<Clock::time_point> deadlineAfter(DWORD milliseconds) {
  if (milliseconds == INFINITE) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

bool passed(const std::optional<Clock::time_point>& deadline) {
  return deadline && Clock::now() >= *deadline;
}

// Backs off 1, 2 and 4 ms, then 8 ms for every later round, but never sleeps past the deadline.
// With 3 ms left in round 5 it sleeps 3 ms; with no time left it returns at once.
void pollPause(unsigned& round, const std::optional<Clock::time_point>& deadline) {
  auto pause = std::chrono::milliseconds(1u << (round < 3 ? round : 3));
  ++round;
  if (deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return;
    if (left < pause) pause = left;
  }
  std::this_thread::sleep_for(pause);
}

// A new owner starts with count 0, so release refuses it until confirm is called. That gap lets a
// caller take an outer lock and back out with abandonClaim. When the owner re-enters, the count
// only goes up.
ThreadOwnership::Claim ThreadOwnership::claim(const std::optional<Clock::time_point>& deadline) {
  const DWORD me = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(mutex_);
  if (owner_ == me) {
    ++count_;
    return Claim::Reentered;
  }
  const auto isFree = [this] { return owner_ == 0; };
  if (deadline) {
    if (!freed_.wait_until(lock, *deadline, isFree)) return Claim::TimedOut;
  } else {
    freed_.wait(lock, isFree);
  }
  owner_ = me;
  count_ = 0;
  return Claim::Claimed;
}

void ThreadOwnership::confirm() {
  std::lock_guard<std::mutex> lock(mutex_);
  count_ = 1;
}

// Frees the object and wakes one thread blocked in claim. The notify comes after the lock is
// dropped.
void ThreadOwnership::abandonClaim() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = 0;
    count_ = 0;
  }
  freed_.notify_one();
}

// Only the owning, confirmed thread may release. lastRelease becomes true when the count reaches
// 0, and the caller must then call finishRelease to free the object.
bool ThreadOwnership::release(bool& lastRelease) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (owner_ != GetCurrentThreadId() || count_ == 0) return false;
  lastRelease = --count_ == 0;
  return true;
}

void ThreadOwnership::finishRelease() { abandonClaim(); }

namespace {

class LocalEvent final : public EventObject {
 public:
  LocalEvent(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}

  void set() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    // A manual-reset event stays set, so every waiter may pass. An auto-reset event lets only one
    // through, so waking one waiter is enough.
    if (manualReset_)
      changed_.notify_all();
    else
      changed_.notify_one();
  }

  void reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  DWORD wait(DWORD milliseconds) override {
    const auto deadline = deadlineAfter(milliseconds);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto isSignalled = [this] { return signalled_; };
    if (deadline) {
      // The predicate form rechecks the state after every wake-up, so a spurious wake-up or a
      // reset before the waiter runs sends it back to waiting.
      if (!changed_.wait_until(lock, *deadline, isSignalled)) return WAIT_TIMEOUT;
    } else {
      changed_.wait(lock, isSignalled);
    }
    if (!manualReset_) signalled_ = false;  // an auto-reset event lets one waiter through
    return WAIT_OBJECT_0;
  }

 private:
  const bool manualReset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

class LocalMutex final : public MutexObject {
 public:
  explicit LocalMutex(bool initialOwner) {
    // On a new object, claim finds no owner and returns Claimed at once, so the constructing
    // thread owns the mutex with count 1.
    if (initialOwner) {
      ownership_.claim(std::nullopt);
      ownership_.confirm();
    }
  }

  DWORD wait(DWORD milliseconds) override {
    switch (ownership_.claim(deadlineAfter(milliseconds))) {
      case ThreadOwnership::Claim::TimedOut:
        return WAIT_TIMEOUT;
      case ThreadOwnership::Claim::Claimed:
        ownership_.confirm();
        return WAIT_OBJECT_0;
      // claim has already counted the re-entry.
      case ThreadOwnership::Claim::Reentered:
        break;
    }
    return WAIT_OBJECT_0;
  }

  bool release() override {
    bool last = false;
    if (!ownership_.release(last)) return false;
    if (last) ownership_.finishRelease();
    return true;
  }

 private:
  ThreadOwnership ownership_;
};

}  // namespace

std::shared_ptr<EventObject> makeLocalEvent(bool manualReset, bool initialState) {
  return std::make_shared<LocalEvent>(manualReset, initialState);
}

std::shared_ptr<MutexObject> makeLocalMutex(bool initialOwner) {
  return std::make_shared<LocalMutex>(initialOwner);
}

}  // namespace nx::kernel
