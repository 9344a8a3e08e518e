#include "database.h"

#include <chrono>

#include "busy_budget.h"
#include "file_time.h"
#include "nxwin/errors.h"
#include "read_only_database.h"

namespace nx::registry::detail {

namespace {

// How often a busy BEGIN is tried again after its lock wait, while the budget lasts.
constexpr int kBeginAttempts = 6;

// The database's user_version once the schema below is in place; createSchema checks it and
// writes it, so a database of another version gets the schema applied.
constexpr int kSchemaVersion = 1;

// Keys: `path` is the whole path from the root, upper-cased for comparison, components
// joined by "\" ("HKEY_LOCAL_MACHINE\SOFTWARE\NORVEX"): one indexed lookup finds any key,
// and a key's subtree is the range of paths that start with its path and "\".
// `name` keeps the case the key was created with. `sd` is the self-relative security
// descriptor, NULL for the machine's default. Ids are never reused (AUTOINCREMENT), so a
// handle to a deleted key can never reach a new key that took its place.
// Values: `uname` is the upper-cased name; rowid order is creation order, which value
// enumeration follows as Windows does.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " path TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL,"
    " class TEXT NOT NULL DEFAULT '',"
    " last_write INTEGER NOT NULL,"
    " sd BLOB)",
    "CREATE INDEX IF NOT EXISTS keys_children ON keys(parent, path)",
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " uname TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, uname))",
};

struct StandardKey {
  std::int64_t id;
  std::int64_t parent;
  const char* path;
  const char* name;
};

// The hive roots (fixed ids, see key_path.h) and the keys every Windows machine has,
// among them the two that the 32-bit view redirects into.
constexpr StandardKey kStandardKeys[] = {
    {1, 0, "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
    {2, 0, "HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
    {3, 0, "HKEY_USERS", "HKEY_USERS"},
    {4, 1, "HKEY_LOCAL_MACHINE\\SOFTWARE", "SOFTWARE"},
    {5, 4, "HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES", "Classes"},
    {6, 4, "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432NODE", "WOW6432Node"},
    {7, 5, "HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\WOW6432NODE", "WOW6432Node"},
    {8, 1, "HKEY_LOCAL_MACHINE\\SYSTEM", "SYSTEM"},
    {9, 2, "HKEY_CURRENT_USER\\SOFTWARE", "Software"},
    {10, 3, "HKEY_USERS\\.DEFAULT", ".DEFAULT"},
};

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

DWORD Database::createSchema() {
  {
    Statement version(*this, "PRAGMA user_version");
    const int rc = version.step();
    if (rc != SQLITE_ROW) return win32FromSqlite(rc);
    if (version.int64(0) == kSchemaVersion) return ERROR_SUCCESS;
  }
  WriteTransaction tx(*this);
  if (tx.status() != ERROR_SUCCESS) return tx.status();
  for (const char* sql : kSchema) {
    const int rc = exec(sql);
    if (rc != SQLITE_OK) return win32FromSqlite(rc);
  }
  const std::int64_t now = fileTimeNow();
  for (const auto& key : kStandardKeys) {
    Statement insert(*this,
                     "INSERT OR IGNORE INTO keys(id, parent, path, name, last_write) "
                     "VALUES(?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, key.id).bind(2, key.parent).bind(3, key.path).bind(4, key.name).bind(5, now);
    const int rc = insert.step();
    if (rc != SQLITE_DONE) return win32FromSqlite(rc);
  }
  const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
  if (const int rc = exec(setVersion.c_str()); rc != SQLITE_OK) return win32FromSqlite(rc);
  return tx.commit();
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
