// A machine's registry that this process may read but not write: a machine folder shared
// read-only, or one that NX_REGISTRY_READ_ONLY marks so.
#pragma once

#include <sqlite3.h>

#include <filesystem>

namespace nx::registry::detail {

// Whether this process may write the database and create the write-ahead log's companion
// files (-wal, -shm) beside it. False for every machine while NX_REGISTRY_READ_ONLY is set
// to anything but "" or "0".
bool mayWriteDatabase(const std::filesystem::path& file);

// Opens the database for reading only and reads its schema once; `configure` prepares the
// connection before that first read (lock waits). Returns an SQLite code; on success `*db`
// is the connection.
//
// SQLite reads a write-ahead-log database through its -shm index, which it creates when it
// is missing. When the folder does not let it (the last writer closed cleanly, removing
// both files), and no -wal file with frames is there, no connection has the database open
// and the file itself holds every committed change: it is then read as unchanging
// (`immutable`), taking no locks. A writer that comes later puts its changes in a new -wal
// this connection does not see; the main file changes only when that writer checkpoints.
// With a -wal that has frames the open fails: those changes could not be seen.
int openForReading(const std::filesystem::path& file, void (*configure)(sqlite3*), sqlite3** db);

// A copy in memory of the database `from` reads, for a process that must change its layout
// without writing the file. Returns an SQLite code; on success `*copy` is the connection.
int copyIntoMemory(sqlite3* from, sqlite3** copy);

}  // namespace nx::registry::detail
