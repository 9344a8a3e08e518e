// One SQLite connection to a machine's registry database, with the statements it has
// prepared kept for reuse. The registry keeps one for its work and the change notifier
// one of its own for polling; neither is shared between threads without the registry lock.
#pragma once

#include <sqlite3.h>

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "name_units.h"
#include "nxwin/types.h"

namespace nx::registry::detail {

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // How a connection meets a lock that another process holds.
  enum class LockWaits {
    WithinBudget,  // waits, charging the process's lock-wait budget (busy_budget.h)
    Never,         // fails at once (a poller that simply tries again later)
  };

  // Opens (and on first use creates) the database; returns a Win32 code. A database this
  // process may not write is opened for reading only (read_only_database.h).
  DWORD open(const std::filesystem::path& file, LockWaits waits = LockWaits::WithinBudget);
  bool isOpen() const { return db_ != nullptr; }
  // Every write on a read-only connection fails with ERROR_ACCESS_DENIED.
  bool readOnly() const { return readOnly_; }
  // Finalizes the statements and closes the connection; the last connection to close
  // checkpoints the write-ahead log into the database and removes it.
  void close();
  sqlite3* handle() const { return db_; }

  // The statement for `sql`, prepared once per connection. `sql` must be a string with
  // static storage: its address is the cache key.
  sqlite3_stmt* prepare(const char* sql);

  // Runs a statement without results (pragmas, transaction control).
  int exec(const char* sql);

 private:
  DWORD createSchema();
  DWORD openMigratedCopy();

  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// Win32 code for an SQLite failure: a lock held elsewhere past the wait budget is
// ERROR_LOCK_VIOLATION, a write to a read-only database ERROR_ACCESS_DENIED.
DWORD win32FromSqlite(int rc);

// A cached statement in use: bound on construction of the call, reset when it ends.
class Statement {
 public:
  Statement(Database& db, const char* sql) : stmt_(db.prepare(sql)) {}
  ~Statement() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& bind(int index, std::int64_t v) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, v);
    return *this;
  }
  Statement& bind(int index, std::string_view text) {
    if (stmt_)
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int index, const void* data, std::size_t size) {
    if (stmt_) {
      // A zero-length blob must stay a blob (not NULL) so that empty values keep their type.
      if (size == 0)
        sqlite3_bind_zeroblob(stmt_, index, 0);
      else
        sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    }
    return *this;
  }
  // A name as its UTF-16 units (see name_units.h). The bytes live in the statement until
  // it is reset, so SQLite need not copy them.
  Statement& bindUnits(int index, std::u16string_view units) {
    if (!stmt_) return *this;
    if (units.empty()) return bindBlob(index, nullptr, 0);
    // A fourth name would overwrite bytes SQLite still points at.
    assert(nextBuffer_ < kUnitBuffers && "more names bound than the statement keeps");
    std::string& bytes = unitBuffers_[nextBuffer_++];
    bytes = unitBytes(units);
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    return *this;
  }
  Statement& bindNull(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

  std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string_view text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string_view();
  }
  std::size_t byteLength(int col) const {
    return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  }
  const BYTE* blobData(int col) const {
    return static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col));
  }
  std::u16string units(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    return p ? unitsFromBytes(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::u16string();
  }
  std::vector<BYTE> blob(int col) const {
    const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
    return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
  }

 private:
  // The statements bind at most this many names at once.
  static constexpr std::size_t kUnitBuffers = 3;
  sqlite3_stmt* stmt_;
  std::string unitBuffers_[kUnitBuffers];
  std::size_t nextBuffer_ = 0;
};

// A write transaction (BEGIN IMMEDIATE, so that writers queue on the database lock up
// front instead of failing on upgrade). Rolled back unless committed. Inside a transaction
// that is already open on the connection (nx::registry::Transaction) it is a savepoint
// instead: the call's own changes still land or vanish together, and the enclosing
// transaction decides whether they reach the database.
class WriteTransaction {
 public:
  explicit WriteTransaction(Database& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // 0 when the transaction is open; else the Win32 code of the failure to begin.
  DWORD status() const { return status_; }
  DWORD commit();

 private:
  Database& db_;
  DWORD status_;
  bool open_ = false;
  bool nested_ = false;
};

}  // namespace nx::registry::detail
