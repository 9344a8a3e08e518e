// Opening, creating, closing, deleting and flushing keys (the wide forms).
#include <optional>

#include "change_notifier.h"
#include "file_time.h"
#include "key_descriptor.h"
#include "key_store.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "nxwin/security.h"
#include "nxwin/text.h"
#include "registry_state.h"
#include "security_model.h"

using namespace nx::registry::detail;

namespace {

// The stored descriptor of a key, nothing when it has the machine's default.
DWORD storedDescriptor(Database& db, std::int64_t id, std::optional<nx::security::Bytes>* out) {
  // A missing row means the key was deleted between lookups, reported as ERROR_KEY_DELETED.
  Statement read(db, "SELECT sd FROM keys WHERE id = ?1");
  read.bind(1, id);
  const int rc = read.step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  // A NULL sd column means the key uses the machine's default descriptor.
  if (read.isNull(0))
    out->reset();
  else
    *out = read.blob(0);
  return ERROR_SUCCESS;
}

// The descriptor a new key gets below `parentId`: NULL (the default) when neither the
// parent nor the caller set one; else the inherited ACEs merged with the caller's.
DWORD newKeyDescriptor(Database& db, std::int64_t parentId,
                       const nx::security::Descriptor* requested,
                       std::optional<nx::security::Bytes>* out) {
  std::optional<nx::security::Bytes> parentSd;
  if (const DWORD rc = storedDescriptor(db, parentId, &parentSd); rc != ERROR_SUCCESS) return rc;
  // The new key stores NULL and so keeps following the default.
  if (!parentSd && !requested) {
    out->reset();
    return ERROR_SUCCESS;
  }
  std::optional<nx::security::Descriptor> parent;
  // A stored descriptor that does not parse falls back, like an absent one, to the default key
  // descriptor as the parent to inherit from.
  if (parentSd) parent = nx::security::parseDescriptor(parentSd->data(), parentSd->size());
  const auto& p = parent ? *parent : defaultKeyDescriptor();
  *out = nx::security::toSelfRelative(
      nx::security::inheritedDescriptor(p, requested, defaultKeyDescriptor()));
  return ERROR_SUCCESS;
}

// Creates the missing keys of `target`'s path inside an open write transaction.
DWORD createMissingKeys(Session& session, const Target& target, const char16_t* keyClass,
                        const nx::security::Descriptor* requested, std::int64_t* id,
                        ChangeNotifier::Pending* pending) {
  Database& db = session.db();
  // The base is checked again now that the transaction holds the write lock.
  if (!target.base->predefined)
    if (const DWORD rc = checkAlive(db, *target.base); rc != ERROR_SUCCESS) return rc;
  const auto& components = target.path().components;
  // Find the deepest key that exists; the hive root always does.
  std::size_t firstMissing = 0;
  std::int64_t parentId = 0;
  // Another process may have changed the keys before this transaction took the lock.
  if (const DWORD rc = session.keyIds().validate(db); rc != ERROR_SUCCESS) return rc;
  // The count of components found is also the index of the first missing one.
  if (const DWORD rc = findDeepestKey(session, target.path(), &firstMissing, &parentId);
      rc != ERROR_SUCCESS)
    return rc;
  if (firstMissing == components.size()) {  // created meanwhile by someone else
    *id = parentId;
    return ERROR_SUCCESS;
  }
  if (firstMissing == 0) return ERROR_FILE_NOT_FOUND;  // no hive root: cannot happen
  // Each new key's parent path, for the change watches: built up one component at a time.
  std::vector<Change> changes;
  // For HKEY_LOCAL_MACHINE\SOFTWARE\A\B with only the first two present, firstMissing is 2 and the
  // changes name HKEY_LOCAL_MACHINE\SOFTWARE and then ...\SOFTWARE\A, the parents of the two new
  // keys.
  KeyPath upTo;
  upTo.components.assign(components.begin(),
                         components.begin() + static_cast<std::ptrdiff_t>(firstMissing));
  std::u16string prefix = upTo.upperPath();
  for (std::size_t i = firstMissing; i < components.size(); ++i) {
    changes.push_back({prefix, kChangeName});
    prefix += u'\\';
    prefix += components[i].upper;
  }
  *pending = session.notifier().prepare(db, std::move(changes));
  // One timestamp serves every key created by this call.
  const std::int64_t now = fileTimeNow();
  // The existing parent's subkey list changes, so its last-write time moves, and a parent deleted
  // meanwhile aborts the creation.
  if (const DWORD rc = touchKey(db, parentId); rc != ERROR_SUCCESS) return rc;
  for (std::size_t i = firstMissing; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    std::optional<nx::security::Bytes> sd;
    // Only the last key gets the caller's descriptor; intermediate keys inherit from their parent
    // alone.
    if (const DWORD rc = newKeyDescriptor(db, parentId, last ? requested : nullptr, &sd);
        rc != ERROR_SUCCESS)
      return rc;
    Statement insert(db,
                     "INSERT INTO keys(parent, uname, name, class, last_write, sd) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, parentId).bindUnits(2, components[i].upper).bindUnits(3, components[i].name);
    // The class is stored only on the last key, as UTF-8; the intermediate keys get an empty
    // string.
    insert.bind(4, last && keyClass ? nx::text::toUtf8(keyClass) : std::string()).bind(5, now);
    if (sd)
      insert.bindBlob(6, sd->data(), sd->size());
    else
      insert.bindNull(6);
    if (const int rc = insert.step(); rc != SQLITE_DONE) return win32FromSqlite(rc);
    // Each new row's id becomes the next key's parent; after the loop it is the id of the target
    // key.
    parentId = sqlite3_last_insert_rowid(db.handle());
  }
  pending->modified(db);
  *id = parentId;
  return ERROR_SUCCESS;
}

// A path of one component or fewer is a hive root, and the two named paths are protected too.
bool isHiveRoot(const Target& target) {
  // The hive roots and HKCR's home cannot be deleted.
  return target.path().components.size() <= 1 || target.upper() == u"HKEY_LOCAL_MACHINE\\SOFTWARE" ||
         target.upper() == u"HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES";
}

// Deletes a key (with `tree`, everything below it too; else only a key without subkeys).
LSTATUS deleteKey(HKEY key, const char16_t* subKey, REGSAM sam, bool tree) {
  Session session;
  if (session.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(session.status());
  Target target;
  if (const DWORD rc = resolveTarget(session, key, subKey, sam, &target); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  // Refused before any transaction is opened.
  if (isHiveRoot(target)) return ERROR_ACCESS_DENIED;
  Database& db = session.db();
  WriteTransaction tx(db);
  if (tx.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(tx.status());
  std::int64_t id = 0;
  // Another process may have changed the keys before this transaction took the lock.
  if (const DWORD rc = session.keyIds().validate(db); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  if (const DWORD rc = findKey(session, target.path(), &id); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  // Not found after revalidation under the lock, even if the earlier resolve had matched.
  if (!id) return ERROR_FILE_NOT_FOUND;
  std::int64_t parentId = 0;
  {
    Statement parent(db, "SELECT parent FROM keys WHERE id = ?1");
    parent.bind(1, id);
    const int rc = parent.step();
    // The row disappeared after findKey found it.
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return static_cast<LSTATUS>(win32FromSqlite(rc));
    parentId = parent.int64(0);
  }
  int rc = SQLITE_OK;
  // Without tree, a key that still has a subkey is refused with ERROR_ACCESS_DENIED and nothing is
  // deleted.
  if (!tree) {
    Statement child(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    child.bind(1, id);
    rc = child.step();
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return static_cast<LSTATUS>(win32FromSqlite(rc));
  }
  // The deleted key gets kKeyDeleted and its parent gets a name change; both are prepared while
  // the rows still exist.
  auto pending = session.notifier().prepare(
      db, {{target.upper(), kKeyDeleted}, {parentPath(target.upper()), kChangeName}});
  // Cached ids of the keys going away must not outlive them.
  session.keyIds().clear();
  {
    // Values go first because the subtree query walks the keys' parent links, which would find
    // only the key itself once the key rows were gone.
    Statement values(db, NX_REGISTRY_SUBTREE
                     "DELETE FROM vals WHERE key IN (SELECT id FROM subtree)");
    values.bind(1, id);
    if (rc = values.step(); rc != SQLITE_DONE) return static_cast<LSTATUS>(win32FromSqlite(rc));
  }
  {
    Statement keys(db, NX_REGISTRY_SUBTREE "DELETE FROM keys WHERE id IN (SELECT id FROM subtree)");
    keys.bind(1, id);
    if (rc = keys.step(); rc != SQLITE_DONE) return static_cast<LSTATUS>(win32FromSqlite(rc));
  }
  // If the parent itself is gone, its timestamp cannot move; that is ignored rather than failing
  // the delete.
  if (const DWORD t = touchKey(db, parentId); t != ERROR_SUCCESS && t != ERROR_KEY_DELETED)
    return static_cast<LSTATUS>(t);
  pending.modified(db);
  if (const DWORD c = tx.commit(); c != ERROR_SUCCESS) return static_cast<LSTATUS>(c);
  // Watchers are told only after the commit succeeds, so a failed commit notifies no one.
  pending.committed();
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM sam, PHKEY result) {
  // The result is validated and cleared before any other work, so a failure leaves a null handle.
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Session session;
  if (session.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(session.status());
  Target target;
  if (const DWORD rc = resolveTarget(session, key, subKey, sam, &target); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  std::int64_t id = 0;
  if (const DWORD rc = findTargetKey(session, target, &id); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  // findTargetKey succeeded but found no key.
  if (!id) return ERROR_FILE_NOT_FOUND;
  *result = session.addHandle(openKeyFor(target, id, sam));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR keyClass,
                        DWORD options, REGSAM sam, const SECURITY_ATTRIBUTES* security,
                        PHKEY result, LPDWORD disposition) {
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  if (options & ~(REG_OPTION_VOLATILE | 0x4u /*backup/restore*/ | 0x8u /*open link*/))
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::optional<nx::security::Descriptor> requested;
  if (security && security->lpSecurityDescriptor) {
    // The descriptor is parsed before the session opens, so a malformed one fails without touching
    // the database.
    requested = nx::security::parseDescriptor(security->lpSecurityDescriptor);
    if (!requested) return ERROR_INVALID_SECURITY_DESCR;
  }
  Session session;
  if (session.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(session.status());
  Target target;
  if (const DWORD rc = resolveTarget(session, key, subKey, sam, &target); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  Database& db = session.db();
  std::int64_t id = 0;
  if (const DWORD rc = findTargetKey(session, target, &id); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  DWORD outcome = REG_OPENED_EXISTING_KEY;
  // The existence check ran without the write lock; createMissingKeys repeats the lookup under it.
  if (!id) {
    // Creating needs KEY_CREATE_SUB_KEY on the handle the caller passed.
    if (!(target.base->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    WriteTransaction tx(db);
    if (tx.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(tx.status());
    ChangeNotifier::Pending pending;
    if (const DWORD rc = createMissingKeys(session, target, keyClass,
                                           requested ? &*requested : nullptr, &id, &pending);
        rc != ERROR_SUCCESS)
      return static_cast<LSTATUS>(rc);
    if (const DWORD rc = tx.commit(); rc != ERROR_SUCCESS) return static_cast<LSTATUS>(rc);
    // Watchers are told only after the transaction commits.
    pending.committed();
    outcome = REG_CREATED_NEW_KEY;
  }
  *result = session.addHandle(openKeyFor(target, id, sam));
  if (disposition) *disposition = outcome;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  Session session;
  const OpenKey* open = session.key(key);
  if (!open) return ERROR_INVALID_HANDLE;
  // Predefined handles are never removed, and closing them reports success.
  if (open->predefined) return ERROR_SUCCESS;
  // Watches are dropped only when the session opened; the handle is removed either way.
  if (session.status() == ERROR_SUCCESS) session.notifier().handleClosed(key);
  session.removeHandle(key);
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return deleteKey(key, subKey, 0, false);
}

LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM sam, DWORD /*reserved*/) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return deleteKey(key, subKey, sam, false);
}

// Unlike the two forms above, a null subKey is not rejected; it is passed on to resolveTarget.
LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey) { return deleteKey(key, subKey, 0, true); }

LSTATUS RegFlushKey(HKEY key) {
  Session session;
  if (!session.key(key)) return ERROR_INVALID_HANDLE;
  if (session.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(session.status());
  // A process that may only read has written nothing that a flush could keep.
  if (session.db().readOnly()) return ERROR_SUCCESS;
  // A full checkpoint syncs the log and the database file: the data survive power loss,
  // not only a killed process.
  Statement checkpoint(session.db(), "PRAGMA wal_checkpoint(FULL)");
  // wal_checkpoint reports its counts as a row, so both ROW and DONE mean success.
  const int rc = checkpoint.step();
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS
                                               : static_cast<LSTATUS>(win32FromSqlite(rc));
}
