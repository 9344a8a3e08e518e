#include "key_store.h"

#include "file_time.h"
#include "nxwin/errors.h"

namespace nx::registry::detail {

DWORD findKey(Database& db, const std::string& upperPath, std::int64_t* id) {
  Statement find(db, "SELECT id FROM keys WHERE path = ?1");
  find.bind(1, upperPath);
  const int rc = find.step();
  if (rc == SQLITE_ROW) {
    *id = find.int64(0);
    return ERROR_SUCCESS;
  }
  *id = 0;
  return rc == SQLITE_DONE ? ERROR_SUCCESS : win32FromSqlite(rc);
}

DWORD checkAlive(Database& db, const OpenKey& key) {
  Statement find(db, "SELECT 1 FROM keys WHERE id = ?1");
  find.bind(1, key.id);
  const int rc = find.step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : win32FromSqlite(rc);
}

DWORD touchKey(Database& db, std::int64_t id) {
  Statement touch(db, "UPDATE keys SET last_write = max(?1, last_write + 1) WHERE id = ?2");
  touch.bind(1, fileTimeNow()).bind(2, id);
  const int rc = touch.step();
  if (rc != SQLITE_DONE) return win32FromSqlite(rc);
  return sqlite3_changes(db.handle()) == 0 ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

std::string parentPath(const std::string& upperPath) {
  const auto sep = upperPath.rfind('\\');
  return sep == std::string::npos ? std::string() : upperPath.substr(0, sep);
}

DWORD resolveTarget(Session& session, HKEY key, const char16_t* subKey, REGSAM sam,
                    Target* target) {
  target->base = session.key(key);
  if (!target->base) return ERROR_INVALID_HANDLE;
  std::vector<PathComponent> components;
  if (const DWORD rc = parseSubKey(subKey, &components); rc != ERROR_SUCCESS) return rc;
  target->view = effectiveView(sam, target->base->view);
  if (components.empty() && target->view == target->base->view) {
    target->path = target->base->path;
    target->upper = target->base->upper;
  } else {
    target->path = redirectForView(target->base->path.child(components), target->view);
    target->upper = target->path.upperPath();
  }
  if (!target->base->predefined) return checkAlive(session.db(), *target->base);
  return ERROR_SUCCESS;
}

OpenKey openKeyFor(const Target& target, std::int64_t id, REGSAM sam) {
  OpenKey key;
  key.id = id;
  key.path = target.path;
  key.upper = target.upper;
  key.access = grantedAccess(sam);
  key.view = target.view;
  return key;
}

}  // namespace nx::registry::detail
