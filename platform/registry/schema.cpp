#include "schema.h"

#include "file_time.h"
#include "nxwin/errors.h"
#include "nxwin/text.h"

namespace nx::registry::detail {

namespace {

// Keys: each row names its parent (0 for a hive root) and holds its own name twice, as
// the caller spelled it (`name`) and upper-cased unit by unit for comparison (`uname`),
// both as UTF-16 units (name_units.h). A key's path is the chain of its parents, so a
// row's size does not depend on its depth; UNIQUE(parent, uname) is the index that both
// finds a child by name and lists a key's children in name order. `sd` is the
// self-relative security descriptor, NULL for the machine's default. Ids are never
// reused (AUTOINCREMENT), so a handle to a deleted key can never reach a new key that
// took its place.
// Values: names as for keys; rowid order is creation order, which value enumeration
// follows as Windows does.
constexpr const char* kTables[] = {
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " uname BLOB NOT NULL,"
    " name BLOB NOT NULL,"
    " class TEXT NOT NULL DEFAULT '',"
    " last_write INTEGER NOT NULL,"
    " sd BLOB,"
    " UNIQUE(parent, uname))",
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " uname BLOB NOT NULL,"
    " name BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, uname))",
};

struct StandardKey {
  std::int64_t id;
  std::int64_t parent;
  const char16_t* name;
};

// The hive roots (fixed ids, see key_path.h) and the keys every Windows machine has,
// among them the two that the 32-bit view redirects into.
constexpr StandardKey kStandardKeys[] = {
    {1, 0, u"HKEY_LOCAL_MACHINE"}, {2, 0, u"HKEY_CURRENT_USER"}, {3, 0, u"HKEY_USERS"},
    {4, 1, u"SOFTWARE"},           {5, 4, u"Classes"},           {6, 4, u"WOW6432Node"},
    {7, 5, u"WOW6432Node"},        {8, 1, u"SYSTEM"},            {9, 2, u"Software"},
    {10, 3, u".DEFAULT"},
};

DWORD execAll(Database& db, std::initializer_list<const char*> statements) {
  for (const char* sql : statements)
    if (const int rc = db.exec(sql); rc != SQLITE_OK) return win32FromSqlite(rc);
  return ERROR_SUCCESS;
}

DWORD createTables(Database& db) {
  for (const char* sql : kTables)
    if (const int rc = db.exec(sql); rc != SQLITE_OK) return win32FromSqlite(rc);
  return ERROR_SUCCESS;
}

DWORD insertStandardKeys(Database& db) {
  const std::int64_t now = fileTimeNow();
  for (const auto& key : kStandardKeys) {
    Statement insert(db,
                     "INSERT OR IGNORE INTO keys(id, parent, uname, name, last_write) "
                     "VALUES(?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, key.id).bind(2, key.parent);
    insert.bindUnits(3, nx::text::upperForCompare(key.name)).bindUnits(4, key.name);
    insert.bind(5, now);
    if (const int rc = insert.step(); rc != SQLITE_DONE) return win32FromSqlite(rc);
  }
  return ERROR_SUCCESS;
}

// Version 1 kept keys by their whole upper-cased path (UTF-8 text) and names as UTF-8
// text. The rows are copied with their ids, parents, times, descriptors and (for
// values) rowids, so creation order and the id sequence carry over.
DWORD migrateFromVersion1(Database& db) {
  if (const DWORD rc = execAll(db, {"ALTER TABLE keys RENAME TO keys_v1",
                                    "ALTER TABLE vals RENAME TO vals_v1"});
      rc != ERROR_SUCCESS)
    return rc;
  if (const DWORD rc = createTables(db); rc != ERROR_SUCCESS) return rc;
  {
    Statement rows(db,
                   "SELECT id, parent, name, class, last_write, sd FROM keys_v1 ORDER BY id");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
      const std::u16string name = nx::text::fromUtf8(rows.text(2));
      Statement insert(db,
                       "INSERT INTO keys(id, parent, uname, name, class, last_write, sd) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      insert.bind(1, rows.int64(0)).bind(2, rows.int64(1));
      insert.bindUnits(3, nx::text::upperForCompare(name)).bindUnits(4, name);
      insert.bind(5, rows.text(3)).bind(6, rows.int64(4));
      if (rows.isNull(5)) {
        insert.bindNull(7);
      } else {
        const auto sd = rows.blob(5);
        insert.bindBlob(7, sd.data(), sd.size());
      }
      if (const int ins = insert.step(); ins != SQLITE_DONE) return win32FromSqlite(ins);
    }
    if (rc != SQLITE_DONE) return win32FromSqlite(rc);
  }
  {
    Statement rows(db, "SELECT rowid, key, name, type, data FROM vals_v1 ORDER BY rowid");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
      const std::u16string name = nx::text::fromUtf8(rows.text(2));
      const auto data = rows.blob(4);
      Statement insert(db,
                       "INSERT INTO vals(rowid, key, uname, name, type, data) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
      insert.bind(1, rows.int64(0)).bind(2, rows.int64(1));
      insert.bindUnits(3, nx::text::upperForCompare(name)).bindUnits(4, name);
      insert.bind(5, rows.int64(3)).bindBlob(6, data.data(), data.size());
      if (const int ins = insert.step(); ins != SQLITE_DONE) return win32FromSqlite(ins);
    }
    if (rc != SQLITE_DONE) return win32FromSqlite(rc);
  }
  // Ids of keys deleted before the migration stay used.
  return execAll(db, {"UPDATE sqlite_sequence SET seq = max(seq, (SELECT coalesce(max(seq), 0) "
                      "FROM sqlite_sequence WHERE name = 'keys_v1')) WHERE name = 'keys'",
                      "DROP TABLE keys_v1", "DROP TABLE vals_v1"});
}

}  // namespace

DWORD readSchemaVersion(Database& db, std::int64_t* version) {
  Statement read(db, "PRAGMA user_version");
  const int rc = read.step();
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  *version = read.int64(0);
  return ERROR_SUCCESS;
}

DWORD applySchema(Database& db) {
  std::int64_t version = 0;
  if (const DWORD rc = readSchemaVersion(db, &version); rc != ERROR_SUCCESS) return rc;
  if (version == kSchemaVersion) return ERROR_SUCCESS;
  WriteTransaction tx(db);
  if (tx.status() != ERROR_SUCCESS) return tx.status();
  // Another process may have done the work while this one waited for the lock.
  if (const DWORD rc = readSchemaVersion(db, &version); rc != ERROR_SUCCESS) return rc;
  if (version == kSchemaVersion) return ERROR_SUCCESS;
  DWORD rc = ERROR_REGISTRY_CORRUPT;
  if (version == 0)
    rc = createTables(db);
  else if (version == 1)
    rc = migrateFromVersion1(db);
  if (rc != ERROR_SUCCESS) return rc;
  if (rc = insertStandardKeys(db); rc != ERROR_SUCCESS) return rc;
  static_assert(kSchemaVersion == 2, "the statement below writes the version");
  if (rc = execAll(db, {"PRAGMA user_version=2"}); rc != ERROR_SUCCESS) return rc;
  return tx.commit();
}

}  // namespace nx::registry::detail
