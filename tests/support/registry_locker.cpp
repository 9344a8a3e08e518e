// Holds a machine's registry database locked, as a stuck program would, until its standard
// input closes: nx_registry_locker DATABASE writers|everyone
//   writers   an exclusive transaction: writers wait, readers of the write-ahead log still read
//   everyone  exclusive locking mode as well: readers are kept out too
// Prints "locked" once it holds the lock, "failed" when it cannot take it.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool everyone = std::strcmp(argv[2], "everyone") == 0;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::puts("failed");
    return 1;
  }
  sqlite3_busy_timeout(db, 10000);
  int rc = everyone ? sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr)
                    : SQLITE_OK;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  // A write inside the transaction: in exclusive locking mode this is what takes the lock
  // on the database file that keeps readers out. It is never committed.
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "UPDATE keys SET last_write = last_write WHERE id = 1", nullptr,
                      nullptr, nullptr);
  std::puts(rc == SQLITE_OK ? "locked" : "failed");
  std::fflush(stdout);
  if (rc != SQLITE_OK) return 1;
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}
