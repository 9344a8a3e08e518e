// One-time initialisation. The guard's state word moves 0 (not run) -> 1 (running) ->
// 2 (done); a failed or throwing callback puts it back to 0 and wakes the waiters, one of
// which then runs the callback itself.
#include <atomic>

#include "nxwin/sync.h"

namespace {

constexpr std::uintptr_t kNotRun = 0;
constexpr std::uintptr_t kRunning = 1;
constexpr std::uintptr_t kDone = 2;

// Puts the guard back to "not run" unless the run was marked a success.
class RunScope {
 public:
  explicit RunScope(std::atomic_ref<std::uintptr_t> state) : state_(state) {}
  ~RunScope() {
    state_.store(succeeded_ ? kDone : kNotRun, std::memory_order_release);
    state_.notify_all();
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
  void succeeded() { succeeded_ = true; }

 private:
  std::atomic_ref<std::uintptr_t> state_;
  bool succeeded_ = false;
};

}  // namespace

BOOL InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN fn, PVOID parameter, PVOID* context) {
  std::atomic_ref<std::uintptr_t> state(initOnce->state);
  for (;;) {
    std::uintptr_t seen = state.load(std::memory_order_acquire);
    if (seen == kDone) break;
    if (seen == kRunning) {
      state.wait(kRunning, std::memory_order_acquire);
      continue;
    }
    if (!state.compare_exchange_weak(seen, kRunning, std::memory_order_acq_rel)) continue;
    RunScope run(state);
    PVOID produced = nullptr;
    if (!fn(initOnce, parameter, &produced)) return FALSE;  // the callback set the last error
    initOnce->context = produced;
    run.succeeded();
    break;
  }
  if (context) *context = initOnce->context;
  return TRUE;
}
