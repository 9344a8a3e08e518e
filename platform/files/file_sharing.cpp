/*
 * Keeps one list per process of the file openings now allowed, each recorded with its file
 * identity, access and share mode, and checks new openings against it by Windows' sharing rules.
 * admitOpening records a new opening only when every recorded opening of the same identity is
 * compatible with it. forgetOpening drops one equal record. deletionShared says whether every
 * recorded opening of an identity shares delete access. Each call holds the table's mutex for its
 * whole scan.
 */
#include <mutex>
#include <vector>

#include "file_object.h"
#include "nxwin/files.h"

namespace nx::files {

namespace {

struct Opening {
  FileIdentity id;
  DWORD access;
  DWORD share;
};

struct SharingTable {
  std::mutex mutex;
  std::vector<Opening> open;
};

SharingTable& sharing() {
  static auto* t = new SharingTable;  // file handles may close during static destruction
  return *t;
}

bool reads(DWORD access) { return (access & GENERIC_READ) != 0; }
bool writes(DWORD access) { return (access & GENERIC_WRITE) != 0; }

// Windows' rule: each side's access must be allowed by the other side's share mode.
bool compatible(const Opening& a, DWORD access, DWORD share) {
  // Example: an open reader that shares only FILE_SHARE_READ makes a new GENERIC_WRITE opening
  // fail at the second check.
  if (reads(access) && !(a.share & FILE_SHARE_READ)) return false;
  if (writes(access) && !(a.share & FILE_SHARE_WRITE)) return false;
  if (reads(a.access) && !(share & FILE_SHARE_READ)) return false;
  if (writes(a.access) && !(share & FILE_SHARE_WRITE)) return false;
  return true;
}

}  // namespace

bool admitOpening(const FileIdentity& id, DWORD access, DWORD share) {
  auto& t = sharing();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (const auto& o : t.open)
    if (o.id == id && !compatible(o, access, share)) return false;
  t.open.push_back({id, access, share});
  return true;
}

void forgetOpening(const FileIdentity& id, DWORD access, DWORD share) {
  auto& t = sharing();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto it = t.open.begin(); it != t.open.end(); ++it) {
    // The access and share must also match, so only a record made with those same arguments is
    // removed; of several equal records, the first goes.
    if (it->id == id && it->access == access && it->share == share) {
      t.open.erase(it);
      return;
    }
  }
}

bool deletionShared(const FileIdentity& id) {
  auto& t = sharing();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (const auto& o : t.open)
    if (o.id == id && !(o.share & FILE_SHARE_DELETE)) return false;
  return true;
}

}  // namespace nx::files
