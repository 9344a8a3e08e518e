/*
 * Tests the one-time initialisation guard. A callback that fails or throws leaves the guard open
 * for the next call. A success runs only once and its context goes to every later or concurrent
 * caller, and a waiting caller takes over after a failed run. Each callback counts its runs
 * through the parameter pointer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "nxwin/errors.h"
#include "nxwin/sync.h"

namespace {

// What the next run of the callback does.
enum class Outcome { Succeed, Fail, Throw };

// Outcomes are used in order, one per run; at() throws past the end, so an unexpected fourth run
// would fail the test.
struct Script {
  std::vector<Outcome> outcomes;
  std::atomic<int> runs{0};
};

int g_value = 42;

BOOL scripted(PINIT_ONCE, PVOID parameter, PVOID* context) {
  auto* script = static_cast<Script*>(parameter);
  const Outcome outcome = script->outcomes.at(static_cast<std::size_t>(script->runs++));
  if (outcome == Outcome::Throw) throw std::runtime_error("creation failed");
  if (outcome == Outcome::Fail) return FALSE;
  *context = &g_value;
  return TRUE;
}

TEST(InitOnce, FailedOrThrowingRunsLeaveTheGuardForTheNextCall) {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  Script script{{Outcome::Fail, Outcome::Throw, Outcome::Succeed}};
  PVOID context = nullptr;

  EXPECT_FALSE(InitOnceExecuteOnce(&once, scripted, &script, &context));
  // The exception passes through InitOnceExecuteOnce to the caller.
  EXPECT_THROW(InitOnceExecuteOnce(&once, scripted, &script, &context), std::runtime_error);
  EXPECT_TRUE(InitOnceExecuteOnce(&once, scripted, &script, &context));
  EXPECT_EQ(context, &g_value);
  // Done: later calls do not run the callback (the script has no fourth outcome).
  context = nullptr;
  EXPECT_TRUE(InitOnceExecuteOnce(&once, scripted, &script, &context));
  EXPECT_EQ(context, &g_value);
  EXPECT_EQ(script.runs.load(), 3);
}

BOOL slowSuccess(PINIT_ONCE, PVOID parameter, PVOID* context) {
  auto* runs = static_cast<std::atomic<int>*>(parameter);
  ++*runs;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the others pile up
  *context = &g_value;
  return TRUE;
}

TEST(InitOnce, ConcurrentCallersWaitForTheOneRunAndShareItsContext) {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  std::atomic<int> runs{0};
  std::vector<PVOID> contexts(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& c : contexts)
    threads.emplace_back([&] { EXPECT_TRUE(InitOnceExecuteOnce(&once, slowSuccess, &runs, &c)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  for (PVOID c : contexts) EXPECT_EQ(c, &g_value);
}

BOOL failOnce(PINIT_ONCE, PVOID parameter, PVOID* context) {
  auto* runs = static_cast<std::atomic<int>*>(parameter);
  // Only the first run fails, after a sleep that lets the other threads queue behind it.
  if ((*runs)++ == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return FALSE;
  }
  *context = &g_value;
  return TRUE;
}

TEST(InitOnce, AWaiterTakesOverAfterTheRunningCallFails) {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  std::atomic<int> runs{0};
  std::atomic<int> successes{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      PVOID context = nullptr;
      if (InitOnceExecuteOnce(&once, failOnce, &runs, &context)) ++successes;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 2);  // the failure, then exactly one success
  // Three of the four callers succeed: the thread whose run failed gets FALSE, and the others get
  // the second run's result.
  EXPECT_EQ(successes.load(), 3);
}

}  // namespace
