#include "database.h"

#include <chrono>

#include "busy_budget.h"
#include "nxwin/errors.h"
#include "read_only_database.h"
#include "schema.h"

namespace nx::registry::detail {

namespace {

// How often a busy BEGIN is tried again after its lock wait, while the budget lasts.
constexpr int kBeginAttempts = 6;

}  // namespace

DWORD win32FromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_LOCK_VIOLATION;
    case SQLITE_READONLY:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

Database::~Database() { close(); }

void Database::close() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  readOnly_ = false;
}

DWORD Database::open(const std::filesystem::path& file, LockWaits waits) {
  const auto configure = waits == LockWaits::WithinBudget ? &waitForLocksWithinBudget
                                                          : &neverWaitForLocks;
  if (!mayWriteDatabase(file)) {
    const int rc = openForReading(file, configure, &db_);
    if (rc != SQLITE_OK) return win32FromSqlite(rc);
    readOnly_ = true;
    std::int64_t version = 0;
    if (const DWORD status = readSchemaVersion(*this, &version); status != ERROR_SUCCESS) {
      close();
      return status;
    }
    if (version != kSchemaVersion) return openMigratedCopy();
  } else {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const int rc = sqlite3_open_v2(file.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
      close();
      return ERROR_CANTOPEN;
    }
    configure(db_);
    readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
    // WAL survives a killed process with every committed transaction; synchronous=NORMAL
    // skips the fsync per commit (RegFlushKey checkpoints for power-loss durability).
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
  }
  const DWORD status = createSchema();
  if (status != ERROR_SUCCESS) close();
  return status;
}

DWORD Database::createSchema() { return applySchema(*this); }

// A database in an older layout that this process may not write cannot be migrated in
// place: it is read through a copy in memory, migrated there. The copy is a snapshot; a
// writer that opens the machine later migrates the file itself.
DWORD Database::openMigratedCopy() {
  sqlite3* copy = nullptr;
  if (const int rc = copyIntoMemory(db_, &copy); rc != SQLITE_OK) {
    close();
    return win32FromSqlite(rc);
  }
  close();
  db_ = copy;
  const DWORD status = createSchema();
  readOnly_ = true;
  if (status != ERROR_SUCCESS) close();
  return status;
}

sqlite3_stmt* Database::prepare(const char* sql) {
  const auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    return nullptr;
  statements_.emplace(sql, stmt);
  return stmt;
}

int Database::exec(const char* sql) {
  Statement stmt(*this, sql);
  if (!stmt.ok()) return sqlite3_errcode(db_);
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

WriteTransaction::WriteTransaction(Database& db) : db_(db), status_(ERROR_SUCCESS) {
  if (db_.readOnly()) {
    status_ = ERROR_ACCESS_DENIED;
    return;
  }
  if (sqlite3_get_autocommit(db_.handle()) == 0) {
    // An enclosing transaction holds the write lock already.
    const int rc = db_.exec("SAVEPOINT nx_write");
    if (rc == SQLITE_OK)
      open_ = nested_ = true;
    else
      status_ = win32FromSqlite(rc);
    return;
  }
  int rc = SQLITE_BUSY;
  for (int attempt = 0; attempt < kBeginAttempts; ++attempt) {
    rc = db_.exec("BEGIN IMMEDIATE");
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) break;
    if (!pauseWithinBudget(std::chrono::milliseconds(10 * (attempt + 1)))) break;
  }
  if (rc == SQLITE_OK)
    open_ = true;
  else
    status_ = win32FromSqlite(rc);
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  if (nested_) {
    db_.exec("ROLLBACK TO nx_write");
    db_.exec("RELEASE nx_write");
  } else {
    db_.exec("ROLLBACK");
  }
}

DWORD WriteTransaction::commit() {
  if (!open_) return status_;
  const int rc = db_.exec(nested_ ? "RELEASE nx_write" : "COMMIT");
  if (rc != SQLITE_OK) return win32FromSqlite(rc);  // still open: the destructor rolls back
  open_ = false;
  return ERROR_SUCCESS;
}

}  // namespace nx::registry::detail
