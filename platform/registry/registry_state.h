// The process's registry state: one lock, the connection to the current machine's
// database (reopened when NX_MACHINE points elsewhere), the table of open key handles
// and the change notifier. Every registry call holds the lock for its whole run.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "database.h"
#include "key_id_cache.h"
#include "key_path.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace nx::registry::detail {

class ChangeNotifier;

// What a key handle stands for.
struct OpenKey {
  std::int64_t id = 0;
  std::shared_ptr<const KeyLocation> location;  // where the key really is
  REGSAM access = 0;   // rights granted to the handle (generic rights mapped)
  REGSAM view = 0;     // KEY_WOW64_32KEY or 0; subkeys opened through it inherit it
  bool predefined = false;

  const KeyPath& path() const { return location->path; }
  const std::u16string& upper() const { return location->upper; }
};

std::recursive_mutex& registryMutex();

// A registry call in progress: holds the lock and the open database. The connection stays
// open between calls and is closed when the process exits (then after each later call).
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // ERROR_SUCCESS when the machine's database is open; the registry call then uses db() and
  // notifier(). After a failed open there is neither: the call returns status() instead.
  DWORD status() const { return status_; }
  Database& db() {
    assert(status_ == ERROR_SUCCESS && db_ != nullptr && "no database after a failed open");
    return *db_;
  }
  // The connection's cache of resolved key ids (key_id_cache.h).
  KeyIdCache& keyIds() {
    assert(status_ == ERROR_SUCCESS && keyIds_ != nullptr && "no cache after a failed open");
    return *keyIds_;
  }
  ChangeNotifier& notifier() {
    assert(status_ == ERROR_SUCCESS && notifier_ != nullptr && "no notifier after a failed open");
    return *notifier_;
  }

  // The key behind a handle: a predefined root or an open handle. Null for bad handles.
  const OpenKey* key(HKEY handle);
  HKEY addHandle(OpenKey key);
  bool removeHandle(HKEY handle);

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  Database* db_ = nullptr;
  ChangeNotifier* notifier_ = nullptr;
  KeyIdCache* keyIds_ = nullptr;
  DWORD status_ = 0;
};

// While one lives, registry calls keep using the current connection even when NX_MACHINE
// changes: an open transaction's calls must reach its database. Hold the registry lock.
class MachinePin {
 public:
  MachinePin();
  ~MachinePin();
  MachinePin(const MachinePin&) = delete;
  MachinePin& operator=(const MachinePin&) = delete;
};

// The access a handle gets for a requested mask: generic rights mapped to key rights,
// view bits dropped.
REGSAM grantedAccess(REGSAM sam);

}  // namespace nx::registry::detail
