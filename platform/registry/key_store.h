// The statements the registry calls share: finding keys, checking that a handle's key
// still exists, and resolving a handle plus a subkey path to the key it names.
#pragma once

#include <cstdint>
#include <string>

#include "database.h"
#include "registry_state.h"

namespace nx::registry::detail {

// Walks `path` from its hive root, one component at a time (through the connection's
// cache of key ids where it can; validate the cache first, once per registry call and
// again after a write transaction began). *found is the number of leading components that exist
// (at least 1 for a known hive root) and *id the id of the deepest of them (0 when not
// even the hive root exists).
DWORD findDeepestKey(Session& session, const KeyPath& path, std::size_t* found,
                     std::int64_t* id);

// The id of the key at `path`, 0 when there is none.
DWORD findKey(Session& session, const KeyPath& path, std::int64_t* id);

// ERROR_SUCCESS while the key exists, ERROR_KEY_DELETED after it was deleted.
DWORD checkAlive(Database& db, const OpenKey& key);

// Moves a key's last-write time forward (strictly, so that every change shows);
// ERROR_KEY_DELETED when the key is gone.
DWORD touchKey(Database& db, std::int64_t id);

// The upper-cased path of a key's parent ("" for a hive root).
std::u16string parentPath(const std::u16string& upperPath);

// A key and everything below it, for statements that act on a whole subtree: the ids are
// found through the parent index, each key once, so the work grows with the subtree's
// size and not with its depth. Use as "... WHERE id IN (SELECT id FROM subtree)" with
// the key's id bound to ?1.
#define NX_REGISTRY_SUBTREE                                        \
  "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION ALL "            \
  "SELECT keys.id FROM keys JOIN subtree ON keys.parent = subtree.id) "

// A handle's key and a subkey path, resolved in the view the call asks for.
struct Target {
  const OpenKey* base = nullptr;
  std::shared_ptr<const KeyLocation> location;  // where the named key is, after redirection
  REGSAM view = 0;
  std::u16string_view subKey;  // as the caller gave it
  std::int64_t knownId = 0;    // the key's id when an earlier open found it, else 0

  const KeyPath& path() const { return location->path; }
  const std::u16string& upper() const { return location->upper; }
};

// Validates the connection's cache of key ids, then resolves: ERROR_INVALID_HANDLE for a
// bad handle, the subkey's syntax errors, ERROR_INVALID_PARAMETER for a path deeper than
// any key may be, ERROR_KEY_DELETED when the handle's key was deleted.
DWORD resolveTarget(Session& session, HKEY key, const char16_t* subKey, REGSAM sam,
                    Target* target);

// The id of the key a resolved target names (0 when there is none), remembered for the
// next open of the same subkey outside a transaction.
DWORD findTargetKey(Session& session, const Target& target, std::int64_t* id);

// The handle that a successful open or create hands out.
OpenKey openKeyFor(const Target& target, std::int64_t id, REGSAM sam);

}  // namespace nx::registry::detail
