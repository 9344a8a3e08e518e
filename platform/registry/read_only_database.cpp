/*
 * Decides whether the process may write the registry database, and opens the database for reading.
 * When the plain read-only open cannot proceed and no write-ahead log has frames, it falls back to
 * an immutable URI open that takes no locks. openAndRead is the shared step: it opens, lets the
 * caller configure the connection, and forces a schema read so that a failure shows at open time.
 * copyIntoMemory clones a readable connection into a writable in-memory database through the
 * backup API.
 */
#include "read_only_database.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nx::registry::detail {

namespace {

constexpr const char* kReadOnlyVariable = "NX_REGISTRY_READ_ONLY";

bool writable(const std::filesystem::path& path) {
  // errno is read only when access fails; ENOENT, a missing entry that can still be created,
  // counts as writable.
  return ::access(path.c_str(), W_OK) == 0 || errno == ENOENT;
}

// An SQLite URI naming `file`: the characters that end or escape a URI path are encoded.
std::string fileUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : file.string()) {
    // Space and ordinary printable characters pass through; '#' becomes %23 and a byte 0xC3
    // becomes %C3.
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?mode=ro&immutable=1";
}

bool logHasFrames(const std::filesystem::path& file) {
  std::error_code ec;
  // A missing -wal yields an error code and so counts as having no frames.
  const auto size = std::filesystem::file_size(file.string() + "-wal", ec);
  return !ec && size > 0;
}

int openAndRead(const char* name, int flags, void (*configure)(sqlite3*), sqlite3** out) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name, &db, flags | SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    configure(db);
    // Reading sqlite_schema makes SQLite actually read the file, so an unreadable database fails
    // here rather than at the first query.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return rc;
  }
  *out = db;
  return SQLITE_OK;
}

}  // namespace

bool mayWriteDatabase(const std::filesystem::path& file) {
  if (const char* v = std::getenv(kReadOnlyVariable); v && *v && std::strcmp(v, "0") != 0)
    return false;
  return writable(file.parent_path()) && writable(file);
}

int openForReading(const std::filesystem::path& file, void (*configure)(sqlite3*), sqlite3** db) {
  *db = nullptr;
  const int rc = openAndRead(file.c_str(), 0, configure, db);
  // The low byte is the primary code, so extended variants of SQLITE_CANTOPEN and SQLITE_READONLY
  // qualify for the retry too.
  const int primary = rc & 0xFF;
  if (rc == SQLITE_OK || (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY)) return rc;
  if (logHasFrames(file)) return rc;
  return openAndRead(fileUri(file).c_str(), SQLITE_OPEN_URI, configure, db);
}

int copyIntoMemory(sqlite3* from, sqlite3** copy) {
  *copy = nullptr;
  sqlite3* memory = nullptr;
  int rc = sqlite3_open_v2(":memory:", &memory,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(memory, "main", from, "main");
    if (!backup) {
      rc = sqlite3_errcode(memory);
    } else {
      // A count of -1 copies every page in one step; on SQLITE_DONE the result of finish decides,
      // and otherwise the step's error is kept.
      rc = sqlite3_backup_step(backup, -1);
      const int finished = sqlite3_backup_finish(backup);
      rc = rc == SQLITE_DONE ? finished : rc;
    }
  }
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(memory);
    return rc;
  }
  *copy = memory;
  return SQLITE_OK;
}

}  // namespace nx::registry::detail
