/*
 * Finds registry keys by walking their path through the keys table, one component at a time,
 * matching each on its parent id and upper-cased name. The session's id cache is consulted first,
 * and it is filled only outside an explicit transaction. resolveTarget turns a handle plus a
 * subkey into a Target, reusing a remembered open when one matches. findTargetKey turns that
 * Target into an id and remembers it for later opens, and openKeyFor builds the handle record.
 * checkAlive and touchKey test or bump one row by id, and both report a missing row as
 * ERROR_KEY_DELETED.
 */
#include "key_store.h"

#include "file_time.h"
#include "nxwin/errors.h"

namespace nx::registry::detail {

DWORD findDeepestKey(Session& session, const KeyPath& path, std::size_t* found,
                     std::int64_t* id) {
  Database& db = session.db();
  KeyIdCache& cache = session.keyIds();
  // Inside an explicit transaction the rows may still be rolled back: use the cache, do
  // not fill it.
  const bool fill = sqlite3_get_autocommit(db.handle()) != 0;
  // Hive roots are rows whose parent is 0, so the first component is looked up with parent 0.
  std::int64_t parent = 0;
  std::size_t level = 0;
  for (const auto& component : path.components) {
    // A cache result of 0 counts as a miss and falls through to the query.
    std::int64_t child = cache.find(parent, component.upper);
    if (!child) {
      Statement find(db, "SELECT id FROM keys WHERE parent = ?1 AND uname = ?2");
      find.bind(1, parent).bindUnits(2, component.upper);
      const int rc = find.step();
      // On a database error *found and *id are left unwritten.
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return win32FromSqlite(rc);
      // A missing child ends the walk. For A\B\C with only A\B present, *found is 2 and *id is B's
      // id.
      if (rc == SQLITE_DONE) break;
      child = find.int64(0);
      if (fill) cache.put(parent, component.upper, child);
    }
    parent = child;
    ++level;
  }
  *found = level;
  *id = parent;
  return ERROR_SUCCESS;
}

DWORD findKey(Session& session, const KeyPath& path, std::int64_t* id) {
  std::size_t found = 0;
  if (const DWORD rc = findDeepestKey(session, path, &found, id); rc != ERROR_SUCCESS) {
    *id = 0;
    return rc;
  }
  // A partial match still returns success with id 0, so callers tell "absent" from failure by the
  // return code, not by the id.
  if (found != path.components.size()) *id = 0;
  return ERROR_SUCCESS;
}

DWORD checkAlive(Database& db, const OpenKey& key) {
  Statement find(db, "SELECT 1 FROM keys WHERE id = ?1");
  find.bind(1, key.id);
  const int rc = find.step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : win32FromSqlite(rc);
}

DWORD touchKey(Database& db, std::int64_t id) {
  // max() keeps the time strictly rising even when the clock reads the same or an earlier value: a
  // stored 100 with now 90 becomes 101.
  Statement touch(db, "UPDATE keys SET last_write = max(?1, last_write + 1) WHERE id = ?2");
  touch.bind(1, fileTimeNow()).bind(2, id);
  const int rc = touch.step();
  if (rc != SQLITE_DONE) return win32FromSqlite(rc);
  // An UPDATE that matches no row still ends in SQLITE_DONE, so the change count is what detects a
  // deleted key.
  return sqlite3_changes(db.handle()) == 0 ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// "HKEY_X\A\B" gives "HKEY_X\A"; a path without a backslash gives "".
std::u16string parentPath(const std::u16string& upperPath) {
  const auto sep = upperPath.rfind(u'\\');
  return sep == std::u16string::npos ? std::u16string() : upperPath.substr(0, sep);
}

DWORD resolveTarget(Session& session, HKEY key, const char16_t* subKey, REGSAM sam,
                    Target* target) {
  target->base = session.key(key);
  if (!target->base) return ERROR_INVALID_HANDLE;
  const OpenKey& base = *target->base;
  target->view = effectiveView(sam, base.view);
  target->subKey = subKey ? std::u16string_view(subKey) : std::u16string_view();
  target->knownId = 0;
  // The cache is validated before anything below reads it.
  if (const DWORD rc = session.keyIds().validate(session.db()); rc != ERROR_SUCCESS) return rc;
  if (!base.predefined)
    if (const DWORD rc = checkAlive(session.db(), base); rc != ERROR_SUCCESS) return rc;
  // A remembered open of the same base id, view and subkey skips parsing and the path walk, and
  // its knownId lets findTargetKey skip the lookup as well.
  if (const auto* hit = session.keyIds().findOpen(base.id, target->view, target->subKey)) {
    target->location = hit->location;
    target->knownId = hit->id;
    return ERROR_SUCCESS;
  }
  std::vector<PathComponent> components;
  if (const DWORD rc = parseSubKey(subKey, &components); rc != ERROR_SUCCESS) return rc;
  // An empty subkey in the handle's own view names the handle's key, so its location is shared as
  // is; knownId stays 0, so findTargetKey looks the id up by path.
  if (components.empty() && target->view == base.view) {
    target->location = base.location;
    return ERROR_SUCCESS;
  }
  KeyLocation where;
  where.path = redirectForView(base.path().child(components), target->view);
  // The depth limit applies to the path after view redirection.
  if (where.path.depth() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  where.upper = where.path.upperPath();
  target->location = std::make_shared<const KeyLocation>(std::move(where));
  return ERROR_SUCCESS;
}

DWORD findTargetKey(Session& session, const Target& target, std::int64_t* id) {
  if (target.knownId) {
    *id = target.knownId;
    return ERROR_SUCCESS;
  }
  if (const DWORD rc = findKey(session, target.path(), id); rc != ERROR_SUCCESS) return rc;
  // Only ids that were found are remembered, and only in autocommit mode, for the same rollback
  // reason as in findDeepestKey.
  if (*id && sqlite3_get_autocommit(session.db().handle()) != 0)
    session.keyIds().putOpen(target.base->id, target.view, target.subKey,
                             {*id, target.location});
  return ERROR_SUCCESS;
}

OpenKey openKeyFor(const Target& target, std::int64_t id, REGSAM sam) {
  OpenKey key;
  key.id = id;
  key.location = target.location;
  key.access = grantedAccess(sam);
  key.view = target.view;
  return key;
}

}  // namespace nx::registry::detail
