// Critical sections: recursive locks of one process.
#include <mutex>

#include "nxwin/sync.h"

namespace {

// Valid only between InitializeCriticalSection and DeleteCriticalSection, which own the heap mutex
// held in impl. Because the mutex is recursive, the owning thread can enter again, and each enter
// needs its own leave.
std::recursive_mutex& lockOf(LPCRITICAL_SECTION cs) { return *static_cast<std::recursive_mutex*>(cs->impl); }

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->impl = new std::recursive_mutex; }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { lockOf(cs).lock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return lockOf(cs).try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { lockOf(cs).unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}
