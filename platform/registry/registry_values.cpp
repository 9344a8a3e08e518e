// Values and enumeration (the wide forms).
#include <algorithm>
#include <cstring>

#include "change_notifier.h"
#include "file_time.h"
#include "key_descriptor.h"
#include "key_store.h"
#include "nxwin/errors.h"
#include "nxwin/text.h"
#include "registry_state.h"
#include "security_model.h"
#include "value_store.h"

using namespace nx::registry::detail;

namespace {

// A null name reads as the empty name, the key's default value.
std::u16string_view nameOf(const char16_t* name) {
  return name ? std::u16string_view(name) : std::u16string_view();
}

// This is the comparison form stored in the uname column, so lookups ignore case.
std::u16string upperName(const char16_t* name) { return nx::text::upperForCompare(nameOf(name)); }

bool validValueName(const char16_t* name) {
  return nx::text::length(name) <= kMaxValueNameLength;
}

// A handle's key for a call that needs `right`.
DWORD keyFor(Session& session, HKEY handle, REGSAM right, const OpenKey** key) {
  // A failed session open passes its status through. Predefined roots carry KEY_ALL_ACCESS, so
  // they pass every rights check, and all bits of right must be granted.
  if (session.status() != ERROR_SUCCESS) return session.status();
  *key = session.key(handle);
  if (!*key) return ERROR_INVALID_HANDLE;
  if (((*key)->access & right) != right) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// As keyFor, for calls that read rows below the key: a deleted key gives ERROR_KEY_DELETED
// instead of looking empty.
DWORD liveKeyFor(Session& session, HKEY handle, REGSAM right, const OpenKey** key) {
  if (const DWORD rc = keyFor(session, handle, right, key); rc != ERROR_SUCCESS) return rc;
  // Predefined roots are never checked for deletion; other keys must still have their row.
  return (*key)->predefined ? ERROR_SUCCESS : checkAlive(session.db(), **key);
}

// Copies a name out as the enumeration calls do: *length counts characters with the
// terminator on entry and without it on return.
DWORD deliverName(const std::u16string& name, LPWSTR buffer, LPDWORD length) {
  // Example: for "Run" (3 units), *length 4 copies "Run" plus the terminator and stores 3. *length
  // 3 returns ERROR_MORE_DATA and leaves *length unchanged.
  if (!buffer || !length) return ERROR_INVALID_PARAMETER;
  if (*length < name.size() + 1) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The length in UTF-16 units of a name column (name_units.h).
std::size_t unitLength(const Statement& row, int col) { return row.byteLength(col) / 2; }

}  // namespace

namespace nx::registry::detail {

DWORD deliverBytes(const BYTE* bytes, std::size_t size, LPBYTE data, LPDWORD dataSize) {
  // With no dataSize nothing is copied or reported; with a null data pointer only the size is
  // reported.
  if (!dataSize) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(size);
  // Example: a 10-byte value with *dataSize of 8 and a buffer stores 10 and returns
  // ERROR_MORE_DATA.
  if (data && *dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  // When needed is zero the copy is skipped, so an empty blob's pointer is never read.
  if (data && needed) std::memcpy(data, bytes, needed);
  *dataSize = needed;
  return ERROR_SUCCESS;
}

namespace {

// Finds a value's row and hands the live statement to `deliver`.
template <class Deliver>
DWORD withValueRow(HKEY handle, const char16_t* name, Deliver deliver) {
  if (!validValueName(name)) return ERROR_INVALID_PARAMETER;
  Session session;
  const OpenKey* key = nullptr;
  if (const DWORD rc = keyFor(session, handle, KEY_QUERY_VALUE, &key); rc != ERROR_SUCCESS)
    return rc;
  Statement read(session.db(), "SELECT type, data FROM vals WHERE key = ?1 AND uname = ?2");
  read.bind(1, key->id).bindUnits(2, upperName(name));
  const int rc = read.step();
  // deliver runs while the statement still holds the row, so any blob pointer it reads stays valid
  // during the call.
  if (rc == SQLITE_ROW) return deliver(read);
  if (rc != SQLITE_DONE) return win32FromSqlite(rc);
  // A miss on a non-predefined key checks whether the key still exists. A deleted key then reports
  // its own error rather than ERROR_FILE_NOT_FOUND.
  if (key->predefined) return ERROR_FILE_NOT_FOUND;
  const DWORD alive = checkAlive(session.db(), *key);
  return alive == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : alive;
}

}  // namespace

DWORD readValue(HKEY handle, const char16_t* name, DWORD* type, std::vector<BYTE>* data) {
  return withValueRow(handle, name, [&](const Statement& row) {
    *type = static_cast<DWORD>(row.int64(0));
    *data = row.blob(1);
    return DWORD{ERROR_SUCCESS};
  });
}

DWORD queryValue(HKEY handle, const char16_t* name, DWORD* type, LPBYTE data, LPDWORD dataSize) {
  return withValueRow(handle, name, [&](const Statement& row) {
    if (type) *type = static_cast<DWORD>(row.int64(0));
    const BYTE* bytes = row.blobData(1);  // before its size, as SQLite asks
    return deliverBytes(bytes, row.byteLength(1), data, dataSize);
  });
}

DWORD writeValue(HKEY handle, const char16_t* name, DWORD type, const BYTE* data, DWORD size) {
  // A null data pointer is allowed only with size 0, which stores an empty blob.
  if (!validValueName(name) || (!data && size)) return ERROR_INVALID_PARAMETER;
  Session session;
  const OpenKey* key = nullptr;
  if (const DWORD rc = keyFor(session, handle, KEY_SET_VALUE, &key); rc != ERROR_SUCCESS)
    return rc;
  Database& db = session.db();
  WriteTransaction tx(db);
  if (tx.status() != ERROR_SUCCESS) return tx.status();
  auto pending = session.notifier().prepare(db, {{key->upper(), kChangeValue}});
  // The key's last-write time is updated inside the same transaction, before the value row is
  // written.
  if (const DWORD rc = touchKey(db, key->id); rc != ERROR_SUCCESS) return rc;
  // An existing value keeps the spelling of its name, as on Windows.
  Statement upsert(db,
                   "INSERT INTO vals(key, uname, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(key, uname) DO UPDATE SET type = excluded.type, "
                   "data = excluded.data");
  // uname drives the conflict check, and name is only written on insert.
  upsert.bind(1, key->id).bindUnits(2, upperName(name));
  upsert.bindUnits(3, nameOf(name));
  upsert.bind(4, static_cast<std::int64_t>(type)).bindBlob(5, data, size);
  if (const int rc = upsert.step(); rc != SQLITE_DONE) return win32FromSqlite(rc);
  pending.modified(db);
  if (const DWORD rc = tx.commit(); rc != ERROR_SUCCESS) return rc;
  pending.committed();
  return ERROR_SUCCESS;
}

DWORD deleteValue(HKEY handle, const char16_t* name) {
  if (!validValueName(name)) return ERROR_INVALID_PARAMETER;
  Session session;
  const OpenKey* key = nullptr;
  if (const DWORD rc = keyFor(session, handle, KEY_SET_VALUE, &key); rc != ERROR_SUCCESS)
    return rc;
  Database& db = session.db();
  WriteTransaction tx(db);
  if (tx.status() != ERROR_SUCCESS) return tx.status();
  auto pending = session.notifier().prepare(db, {{key->upper(), kChangeValue}});
  Statement erase(db, "DELETE FROM vals WHERE key = ?1 AND uname = ?2");
  erase.bind(1, key->id).bindUnits(2, upperName(name));
  if (const int rc = erase.step(); rc != SQLITE_DONE) return win32FromSqlite(rc);
  // No row was deleted: either the value is missing or the key itself is gone, and checkAlive
  // tells which.
  if (sqlite3_changes(db.handle()) == 0) {
    if (key->predefined) return ERROR_FILE_NOT_FOUND;
    const DWORD alive = checkAlive(db, *key);
    return alive == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : alive;
  }
  // The last-write time changes only after an actual deletion; a miss leaves it untouched.
  if (const DWORD rc = touchKey(db, key->id); rc != ERROR_SUCCESS) return rc;
  pending.modified(db);
  if (const DWORD rc = tx.commit(); rc != ERROR_SUCCESS) return rc;
  pending.committed();
  return ERROR_SUCCESS;
}

}  // namespace nx::registry::detail

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD dataSize) {
  // reserved must be null and a data buffer needs dataSize, while type or dataSize alone may be
  // passed to query just those.
  if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(queryValue(key, valueName, type, data, dataSize));
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type,
                       const BYTE* data, DWORD dataSize) {
  return static_cast<LSTATUS>(writeValue(key, valueName, type, data, dataSize));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  return static_cast<LSTATUS>(deleteValue(key, valueName));
}

LSTATUS RegEnumKeyExW(HKEY handle, DWORD index, LPWSTR name, LPDWORD nameLength,
                      LPDWORD reserved, LPWSTR keyClass, LPDWORD classLength,
                      PFILETIME lastWriteTime) {
  // Name and nameLength are required, but the class is optional unless keyClass is given without
  // its length.
  if (reserved || !name || !nameLength || (keyClass && !classLength))
    return ERROR_INVALID_PARAMETER;
  Session session;
  const OpenKey* key = nullptr;
  if (const DWORD rc = liveKeyFor(session, handle, KEY_ENUMERATE_SUB_KEYS, &key);
      rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  // Subkeys come in the order of their upper-cased names, as Windows keeps them.
  Statement row(session.db(),
                "SELECT name, class, last_write FROM keys WHERE parent = ?1 ORDER BY uname "
                "LIMIT 1 OFFSET ?2");
  // Each call runs the query again and skips index rows. Example: index 2 returns the third child
  // in uname order, and an index past the last child gives ERROR_NO_MORE_ITEMS.
  row.bind(1, key->id).bind(2, static_cast<std::int64_t>(index));
  const int rc = row.step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return static_cast<LSTATUS>(win32FromSqlite(rc));
  // The name is written before the class, so a class buffer that is too small returns an error
  // with the name already filled in.
  if (const DWORD d = deliverName(row.units(0), name, nameLength);
      d != ERROR_SUCCESS)
    return static_cast<LSTATUS>(d);
  // The class is stored as UTF-8 text and delivered as UTF-16.
  if (keyClass)
    if (const DWORD d = deliverName(nx::text::fromUtf8(row.text(1)), keyClass, classLength);
        d != ERROR_SUCCESS)
      return static_cast<LSTATUS>(d);
  if (lastWriteTime) *lastWriteTime = toFileTime(row.int64(2));
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY handle, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (reserved || !valueName || !valueNameLength || (data && !dataSize))
    return ERROR_INVALID_PARAMETER;
  Session session;
  const OpenKey* key = nullptr;
  if (const DWORD rc = liveKeyFor(session, handle, KEY_QUERY_VALUE, &key); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  // Values come in the order they were created.
  Statement row(session.db(),
                "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid "
                "LIMIT 1 OFFSET ?2");
  // Indexes follow rowid order, so deleting a value shifts every later value down by one index.
  row.bind(1, key->id).bind(2, static_cast<std::int64_t>(index));
  const int rc = row.step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return static_cast<LSTATUS>(win32FromSqlite(rc));
  if (const DWORD d = deliverName(row.units(0), valueName, valueNameLength);
      d != ERROR_SUCCESS)
    return static_cast<LSTATUS>(d);
  if (type) *type = static_cast<DWORD>(row.int64(1));
  return static_cast<LSTATUS>(deliverBytes(row.blob(2), data, dataSize));
}

LSTATUS RegQueryInfoKeyW(HKEY handle, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  if (reserved || (keyClass && !classLength)) return ERROR_INVALID_PARAMETER;
  Session session;
  const OpenKey* key = nullptr;
  if (const DWORD rc = keyFor(session, handle, KEY_QUERY_VALUE, &key); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  Database& db = session.db();
  // This reads the key's own row. keyFor does not check deletion, so a missing row here gives
  // ERROR_KEY_DELETED.
  Statement self(db, "SELECT class, last_write, sd FROM keys WHERE id = ?1");
  self.bind(1, key->id);
  int rc = self.step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return static_cast<LSTATUS>(win32FromSqlite(rc));
  const std::u16string className = nx::text::fromUtf8(self.text(0));
  if (lastWriteTime) *lastWriteTime = toFileTime(self.int64(1));
  // A NULL sd reports the size of the default descriptor's self-relative form; otherwise the
  // stored blob's length is reported.
  if (securityDescriptorSize) {
    const auto sd = self.blob(2);
    *securityDescriptorSize =
        static_cast<DWORD>(self.isNull(2)
                               ? nx::security::toSelfRelative(
                                     defaultKeyDescriptor())
                                     .size()
                               : sd.size());
  }
  DWORD subKeyCount = 0, maxSub = 0, maxClass = 0;
  Statement children(db, "SELECT name, class FROM keys WHERE parent = ?1");
  children.bind(1, key->id);
  while ((rc = children.step()) == SQLITE_ROW) {
    ++subKeyCount;
    // Name lengths come from the blob's byte count halved, without decoding. Example: a 10-byte
    // name counts 5 units, with no terminator.
    maxSub = std::max<DWORD>(maxSub, static_cast<DWORD>(unitLength(children, 0)));
    // Class lengths are taken after converting the UTF-8 text to UTF-16, so they count UTF-16
    // units.
    maxClass = std::max<DWORD>(maxClass, static_cast<DWORD>(nx::text::fromUtf8(children.text(1)).size()));
  }
  if (rc != SQLITE_DONE) return static_cast<LSTATUS>(win32FromSqlite(rc));
  DWORD valueCount = 0, maxName = 0, maxData = 0;
  Statement vals(db, "SELECT name, length(data) FROM vals WHERE key = ?1");
  vals.bind(1, key->id);
  while ((rc = vals.step()) == SQLITE_ROW) {
    ++valueCount;
    maxName = std::max<DWORD>(maxName, static_cast<DWORD>(unitLength(vals, 0)));
    // length(data) counts bytes, so the largest value size is in bytes.
    maxData = std::max<DWORD>(maxData, static_cast<DWORD>(vals.int64(1)));
  }
  if (rc != SQLITE_DONE) return static_cast<LSTATUS>(win32FromSqlite(rc));
  if (subKeys) *subKeys = subKeyCount;
  if (maxSubKeyLength) *maxSubKeyLength = maxSub;
  if (maxClassLength) *maxClassLength = maxClass;
  if (values) *values = valueCount;
  if (maxValueNameLength) *maxValueNameLength = maxName;
  if (maxValueLength) *maxValueLength = maxData;
  // The class is delivered last. A class buffer that is too small still leaves every count above
  // filled in, while returning ERROR_MORE_DATA.
  if (keyClass) return static_cast<LSTATUS>(deliverName(className, keyClass, classLength));
  // Without a buffer, classLength receives the class length without its terminator.
  if (classLength) *classLength = static_cast<DWORD>(className.size());
  return ERROR_SUCCESS;
}
