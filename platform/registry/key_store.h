// The statements the registry calls share: finding keys, checking that a handle's key
// still exists, and resolving a handle plus a subkey path to the key it names.
#pragma once

#include <cstdint>
#include <string>

#include "database.h"
#include "registry_state.h"

namespace nx::registry::detail {

// The id of the key at an upper-cased path, 0 when there is none.
DWORD findKey(Database& db, const std::string& upperPath, std::int64_t* id);

// ERROR_SUCCESS while the key exists, ERROR_KEY_DELETED after it was deleted.
DWORD checkAlive(Database& db, const OpenKey& key);

// Moves a key's last-write time forward (strictly, so that every change shows);
// ERROR_KEY_DELETED when the key is gone.
DWORD touchKey(Database& db, std::int64_t id);

// The upper-cased path of a key's parent ("" for a hive root).
std::string parentPath(const std::string& upperPath);

// A handle's key and a subkey path, resolved in the view the call asks for.
struct Target {
  const OpenKey* base = nullptr;
  KeyPath path;       // where the named key is, after view redirection
  std::string upper;  // path.upperPath()
  REGSAM view = 0;
};

// ERROR_INVALID_HANDLE for a bad handle, the subkey's syntax errors, ERROR_KEY_DELETED
// when the handle's key was deleted.
DWORD resolveTarget(Session& session, HKEY key, const char16_t* subKey, REGSAM sam,
                    Target* target);

// The handle that a successful open or create hands out.
OpenKey openKeyFor(const Target& target, std::int64_t id, REGSAM sam);

}  // namespace nx::registry::detail
