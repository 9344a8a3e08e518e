/*
 * Keeps one process-wide budget of time that SQLite connections may spend waiting for locks. A
 * connection that opts in gets onBusy as its busy handler, which picks a pause from kPauseMs by
 * attempt number and asks pauseWithinBudget to sleep it. The measured sleep is added to the shared
 * spent counter, and once nothing is left onBusy returns 0 so SQLite gives up at once. The budget
 * is read from the environment on first use and can be refilled or replaced by the two public
 * calls.
 */
#include "busy_budget.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>

#include "nxwin/registry.h"

namespace nx::registry::detail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr milliseconds kDefaultBudget{5000};
constexpr const char* kBudgetVariable = "NX_REGISTRY_LOCK_WAIT_MS";

// The pauses between lock attempts: short first, as most locks are held for a commit only.
constexpr int kPauseMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

// Unset, empty, non-numeric ("50ms") or negative values give the 5000 ms default. "0" is accepted
// and turns waiting off. Large values are capped at INT_MAX milliseconds.
milliseconds budgetFromEnvironment() {
  const char* text = std::getenv(kBudgetVariable);
  if (!text || !*text) return kDefaultBudget;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value < 0) return kDefaultBudget;
  return milliseconds(std::min<long long>(value, std::numeric_limits<int>::max()));
}

struct Budget {
  std::atomic<std::int64_t> totalNs{0};
  std::atomic<std::int64_t> spentNs{0};
  Budget() { reset(budgetFromEnvironment()); }
  void reset(milliseconds total) {
    totalNs = std::chrono::duration_cast<nanoseconds>(total).count();
    spentNs = 0;
  }
  std::int64_t leftNs() const { return std::max<std::int64_t>(0, totalNs - spentNs); }
};

Budget& budget() {
  static Budget* b = new Budget;  // never destroyed: exit-time registry calls may still wait
  return *b;
}

int onBusy(void*, int attempt) {
  // Attempts past the end of the table reuse its last pause: attempt 3 sleeps 10 ms, attempt 40
  // sleeps 100 ms.
  const int index = std::min<int>(attempt, static_cast<int>(std::size(kPauseMs)) - 1);
  return pauseWithinBudget(milliseconds(kPauseMs[index])) ? 1 : 0;
}

}  // namespace

void waitForLocksWithinBudget(sqlite3* db) { sqlite3_busy_handler(db, &onBusy, nullptr); }

void neverWaitForLocks(sqlite3* db) { sqlite3_busy_handler(db, nullptr, nullptr); }

bool pauseWithinBudget(milliseconds pause) {
  Budget& b = budget();
  const std::int64_t left = b.leftNs();
  if (left == 0) return false;
  const auto wanted = std::min<std::int64_t>(std::chrono::duration_cast<nanoseconds>(pause).count(), left);
  const auto start = Clock::now();
  std::this_thread::sleep_for(nanoseconds(wanted));
  // The measured time is charged, not the requested one, so oversleeping can push spent past
  // total; leftNs clamps that case to zero.
  b.spentNs += std::chrono::duration_cast<nanoseconds>(Clock::now() - start).count();
  return true;
}

void refillLockWaitBudget() { budget().reset(budgetFromEnvironment()); }

}  // namespace nx::registry::detail

namespace nx::registry {

void setLockWaitBudget(std::chrono::milliseconds total) {
  // A negative total is clamped to zero, after which every lock wait fails immediately.
  detail::budget().reset(std::max(total, std::chrono::milliseconds(0)));
}

void restoreLockWaitBudget() { detail::refillLockWaitBudget(); }

}  // namespace nx::registry
