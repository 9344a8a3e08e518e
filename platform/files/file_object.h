// The kernel object behind a file handle: one host descriptor with its own file pointer,
// and the access and sharing it was opened with.
#pragma once

#include <sys/types.h>

#include "nxwin/handles.h"
#include "nxwin/types.h"

namespace nx::files {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileObject : public nx::kernel::KernelObject {
 public:
  FileObject(int fd, FileIdentity id, DWORD access, DWORD share)
      : fd_(fd), id_(id), access_(access), share_(share) {}
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  const FileIdentity& identity() const { return id_; }
  DWORD access() const { return access_; }
  DWORD share() const { return share_; }

 private:
  int fd_;
  FileIdentity id_;
  DWORD access_;
  DWORD share_;
};

// Sharing between the handles of this process. `admit` checks a new opening of `id`
// against those open and records it when they allow it; `forget` drops a closed one.
bool admitOpening(const FileIdentity& id, DWORD access, DWORD share);
void forgetOpening(const FileIdentity& id, DWORD access, DWORD share);
// False when some open handle of `id` does not share delete access.
bool deletionShared(const FileIdentity& id);

// CreateFileW on a host path already mapped from its Windows path: same dispositions,
// sharing and last errors. The arguments are valid (validCreateArguments).
HANDLE createFileAtHost(const char* host, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition);
bool validCreateArguments(DWORD desiredAccess, DWORD creationDisposition);

}  // namespace nx::files
