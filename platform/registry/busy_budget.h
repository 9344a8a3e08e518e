// The process's budget for waiting on registry locks that another process holds.
//
// Every wait for the database lock, on any connection and thread, is charged to one
// process-wide budget (NX_REGISTRY_LOCK_WAIT_MS, 5000 ms by default). Once it is spent, a
// locked database fails the call at once with ERROR_LOCK_VIOLATION instead of waiting again,
// so a process stuck holding the registry costs this one a bounded time in total, however
// many calls it makes; a database that is free again still serves the calls.
#pragma once

#include <sqlite3.h>

#include <chrono>

namespace nx::registry::detail {

// Makes the connection wait for a lock within the budget.
void waitForLocksWithinBudget(sqlite3* db);
// Makes the connection fail at once on a lock: for readers that come back by themselves
// (the change poller), whose waits must not spend the calls' budget.
void neverWaitForLocks(sqlite3* db);

// Sleeps up to `pause` (less when less is left) and charges it; false when nothing is left.
bool pauseWithinBudget(std::chrono::milliseconds pause);

// Starts the budget afresh from NX_REGISTRY_LOCK_WAIT_MS (or the default).
void refillLockWaitBudget();

}  // namespace nx::registry::detail
