// The objects behind event and mutex handles. Unnamed objects live in this process only;
// named ones are shared through files under the machine (named_objects.cpp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "nxwin/errors.h"
#include "nxwin/sync.h"

namespace nx::kernel {

using Clock = std::chrono::steady_clock;
// The moment a wait gives up; nothing for INFINITE.
std::optional<Clock::time_point> deadlineAfter(DWORD milliseconds);
bool passed(const std::optional<Clock::time_point>& deadline);
// Sleeps a little longer on every round of a polling wait (1, 2, 4, then 8 ms), never
// beyond the deadline.
void pollPause(unsigned& round, const std::optional<Clock::time_point>& deadline);

class EventObject : public Waitable {
 public:
  virtual void set() = 0;
  virtual void reset() = 0;
};

class MutexObject : public Waitable {
 public:
  // False when the calling thread does not own the mutex.
  virtual bool release() = 0;
};

// Which thread of this process owns a mutex and how often it entered it. Threads of the
// process queue here before the owner is decided across processes.
class ThreadOwnership {
 public:
  enum class Claim { Reentered, Claimed, TimedOut };
  // Reentered: the caller owned it already (count raised). Claimed: the caller is now the
  // thread that may take the mutex; it must call confirm() or abandonClaim().
  Claim claim(const std::optional<Clock::time_point>& deadline);
  void confirm();
  void abandonClaim();
  // False when the caller is not the owner; `lastRelease` tells whether the count reached 0.
  bool release(bool& lastRelease);
  // Call after the cross-process part has been let go on the last release.
  void finishRelease();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  DWORD owner_ = 0;
  unsigned count_ = 0;
};

std::shared_ptr<EventObject> makeLocalEvent(bool manualReset, bool initialState);
std::shared_ptr<MutexObject> makeLocalMutex(bool initialOwner);

// The result of opening a name: the object (null on failure), whether the name existed
// before the call, and the Win32 error of a failure.
struct NamedOpen {
  std::shared_ptr<Waitable> object;
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
};

NamedOpen openNamedEvent(std::u16string_view name, bool manualReset, bool initialState);
NamedOpen openNamedMutex(std::u16string_view name, bool initialOwner);

}  // namespace nx::kernel
