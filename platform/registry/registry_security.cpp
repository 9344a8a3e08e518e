// RegGetKeySecurity and RegSetKeySecurity: each key stores its descriptor in the
// self-relative form; keys without one have the machine's default.
#include <cstring>

#include "change_notifier.h"
#include "key_descriptor.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "nxwin/security.h"
#include "registry_state.h"
#include "security_model.h"

using namespace nx::registry::detail;

namespace {

// The four parts a SECURITY_INFORMATION mask can name. A mask that names none of them is rejected
// as invalid, and any other bits in it are ignored.
constexpr SECURITY_INFORMATION kKnownParts = OWNER_SECURITY_INFORMATION |
                                             GROUP_SECURITY_INFORMATION |
                                             DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

// The rights a handle needs to read or write the parts that `info` names.
REGSAM rightsFor(SECURITY_INFORMATION info, bool write) {
  // Owner and group share one right. Example: OWNER|DACL for writing gives WRITE_OWNER|WRITE_DAC,
  // while the same mask for reading gives READ_CONTROL alone.
  REGSAM rights = 0;
  if (info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION))
    rights |= write ? WRITE_OWNER : READ_CONTROL;
  if (info & DACL_SECURITY_INFORMATION) rights |= write ? WRITE_DAC : READ_CONTROL;
  if (info & SACL_SECURITY_INFORMATION) rights |= ACCESS_SYSTEM_SECURITY;
  return rights;
}

bool allowed(const OpenKey& key, REGSAM rights) {
  // The process is an administrator: like the SeSecurityPrivilege holder it is, it may
  // read and write SACLs through any handle that may read or write the rest.
  rights &= ~ACCESS_SYSTEM_SECURITY;
  // Every remaining bit must be granted. A SACL-only request leaves a mask of 0 after the line
  // above, so it passes through any handle.
  return (key.access & rights) == rights;
}

// Reads the key's stored descriptor. A missing row means the key was deleted after its handle was
// opened. A NULL column yields the default descriptor, and a blob that does not parse is reported
// as corruption.
DWORD loadDescriptor(Database& db, std::int64_t id, nx::security::Descriptor* out) {
  Statement read(db, "SELECT sd FROM keys WHERE id = ?1");
  read.bind(1, id);
  const int rc = read.step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  if (read.isNull(0)) {
    *out = defaultKeyDescriptor();
    return ERROR_SUCCESS;
  }
  const auto bytes = read.blob(0);
  auto parsed = nx::security::parseDescriptor(bytes.data(), bytes.size());
  if (!parsed) return ERROR_REGISTRY_CORRUPT;
  *out = std::move(*parsed);
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegGetKeySecurity(HKEY handle, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor,
                          LPDWORD descriptorSize) {
  // descriptorSize is needed even for a size query, where descriptor is null.
  if (!descriptorSize || (info & kKnownParts) == 0) return ERROR_INVALID_PARAMETER;
  Session session;
  if (session.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(session.status());
  const OpenKey* key = session.key(handle);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!allowed(*key, rightsFor(info, false))) return ERROR_ACCESS_DENIED;
  nx::security::Descriptor stored;
  if (const DWORD rc = loadDescriptor(session.db(), key->id, &stored); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  // Only the parts that info names are serialized, so the required size depends on the mask.
  const auto bytes = nx::security::toSelfRelative(nx::security::selectParts(stored, info));
  // This is a size probe. Example: a 64-byte result with *descriptorSize of 20 stores 64 and
  // returns ERROR_INSUFFICIENT_BUFFER, and a null descriptor does the same.
  if (!descriptor || *descriptorSize < bytes.size()) {
    *descriptorSize = static_cast<DWORD>(bytes.size());
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(descriptor, bytes.data(), bytes.size());
  *descriptorSize = static_cast<DWORD>(bytes.size());
  return ERROR_SUCCESS;
}

LSTATUS RegSetKeySecurity(HKEY handle, SECURITY_INFORMATION info,
                          PSECURITY_DESCRIPTOR descriptor) {
  if (!descriptor || (info & kKnownParts) == 0) return ERROR_INVALID_PARAMETER;
  // The caller's descriptor is parsed before the session takes the registry lock, so malformed
  // input fails without touching the database.
  const auto given = nx::security::parseDescriptor(descriptor);
  if (!given) return ERROR_INVALID_SECURITY_DESCR;
  Session session;
  if (session.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(session.status());
  const OpenKey* key = session.key(handle);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!allowed(*key, rightsFor(info, true))) return ERROR_ACCESS_DENIED;
  Database& db = session.db();
  WriteTransaction tx(db);
  if (tx.status() != ERROR_SUCCESS) return static_cast<LSTATUS>(tx.status());
  nx::security::Descriptor stored;
  // The descriptor is loaded inside the write transaction, so the merge below starts from the row
  // as it is now.
  if (const DWORD rc = loadDescriptor(db, key->id, &stored); rc != ERROR_SUCCESS)
    return static_cast<LSTATUS>(rc);
  // Parts not named in info keep their stored values. A key that had NULL gets the default's other
  // parts written out as bytes, so after this it no longer follows the default.
  nx::security::replaceParts(stored, *given, info);
  const auto bytes = nx::security::toSelfRelative(stored);
  // The notifier is prepared before the update, marked modified after it and told committed only
  // after the commit succeeds. An early return leaves the transaction uncommitted and the
  // notification unsent.
  auto pending = session.notifier().prepare(db, {{key->upper(), kChangeSecurity}});
  Statement write(db, "UPDATE keys SET sd = ?1 WHERE id = ?2");
  write.bindBlob(1, bytes.data(), bytes.size()).bind(2, key->id);
  if (const int rc = write.step(); rc != SQLITE_DONE)
    return static_cast<LSTATUS>(win32FromSqlite(rc));
  pending.modified(db);
  if (const DWORD rc = tx.commit(); rc != ERROR_SUCCESS) return static_cast<LSTATUS>(rc);
  pending.committed();
  return ERROR_SUCCESS;
}
