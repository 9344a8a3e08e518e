// Synchronisation objects and thread basics. Named events and mutexes are shared by
// every process on the same machine and vanish when their last handle closes or the
// last process holding one dies.
#pragma once

#include <cstdint>

#include "nxwin/handles.h"
#include "nxwin/types.h"

namespace nx::kernel {

// A kernel object that WaitForSingleObject can wait on (events, mutexes, processes).
// Other areas derive their own objects from it to make their handles waitable.
class Waitable : public KernelObject {
 public:
  // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT; INFINITE waits without a limit.
  virtual DWORD wait(DWORD milliseconds) = 0;
};

}  // namespace nx::kernel

// Events. A name that exists already opens that object and sets ERROR_ALREADY_EXISTS.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Mutexes. An owner that dies makes the next wait return WAIT_ABANDONED.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Critical sections (recursive, per process).
struct CRITICAL_SECTION {
  void* impl = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
// The spin count is accepted and ignored: the host's mutex spins on its own.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// One-time initialisation (synchronous form).
struct INIT_ONCE {
  std::uintptr_t state = 0;  // 0 not run, 1 running, 2 done; accessed atomically
  void* context = nullptr;   // what the successful callback returned through `context`
};
using PINIT_ONCE = INIT_ONCE*;
#define INIT_ONCE_STATIC_INIT \
  {}
using PINIT_ONCE_FN = BOOL (*)(PINIT_ONCE initOnce, PVOID parameter, PVOID* context);
// Runs `fn` once; a call whose `fn` returns FALSE or throws leaves the guard unset so that
// a later call tries again (an exception reaches the caller). Concurrent callers wait for
// the running one.
BOOL InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN fn, PVOID parameter, PVOID* context);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// The pseudo handle (-1) that stands for the calling process; never needs closing.
HANDLE GetCurrentProcess();
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
