// RegNotifyChangeKeyValue.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "change_notifier.h"
#include "key_store.h"
#include "nxwin/errors.h"
#include "nxwin/handles.h"
#include "nxwin/registry.h"
#include "nxwin/sync.h"
#include "registry_state.h"

using namespace nx::registry::detail;

namespace {

// Accepted in the filter only; addWatch masks it away with kFilters.
constexpr DWORD kThreadAgnostic = 0x10000000;
constexpr DWORD kFilters = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                           REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;

// What a synchronous call waits on.
struct Signal {
  std::mutex mutex;
  std::condition_variable cv;
  bool set = false;
};

DWORD addWatch(HKEY handle, BOOL watchSubtree, DWORD filter, std::function<void()> fire) {
  Session session;
  if (session.status() != ERROR_SUCCESS) return session.status();
  const OpenKey* key = session.key(handle);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_NOTIFY)) return ERROR_ACCESS_DENIED;
  return session.notifier().watch(session.db(), handle, key->id, key->upper(), watchSubtree != 0,
                                  filter & kFilters, std::move(fire));
}

}  // namespace

LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                                BOOL asynchronous) {
  // A filter with no watchable bit is rejected, and so is any bit outside kFilters and
  // kThreadAgnostic.
  if ((filter & kFilters) == 0 || (filter & ~(kFilters | kThreadAgnostic)))
    return ERROR_INVALID_PARAMETER;
  if (asynchronous) {
    if (!event) return ERROR_INVALID_PARAMETER;
    if (!nx::kernel::lookupHandle(event)) return ERROR_INVALID_HANDLE;
    // The event is captured by value and set when the watch fires; the call returns at once.
    return static_cast<LSTATUS>(addWatch(key, watchSubtree, filter, [event] { SetEvent(event); }));
  }
  // Synchronous: wait, without the registry lock, until the watch fires.
  auto signal = std::make_shared<Signal>();
  const DWORD rc = addWatch(key, watchSubtree, filter, [signal] {
    {
      // set is written under the mutex so the waiter cannot check it and miss the notify.
      std::lock_guard<std::mutex> lock(signal->mutex);
      signal->set = true;
    }
    signal->cv.notify_all();
  });
  if (rc != ERROR_SUCCESS) return static_cast<LSTATUS>(rc);
  std::unique_lock<std::mutex> lock(signal->mutex);
  // The predicate covers spurious wakeups and a watch that fired before the wait began.
  signal->cv.wait(lock, [&] { return signal->set; });
  return ERROR_SUCCESS;
}
