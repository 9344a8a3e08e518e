// CreateFileW and the calls on an open file handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "file_object.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/host_errors.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"

namespace nx::files {

// Runs forgetOpening with this object's identity, access and share mode before closing its
// descriptor; createFileAtHost depends on this when ftruncate fails after the object exists.
FileObject::~FileObject() {
  forgetOpening(id_, access_, share_);
  ::close(fd_);
}

namespace {

// Only GENERIC_READ and GENERIC_WRITE matter; an access with neither opens read-only.
int openFlags(DWORD access) {
  const bool r = (access & GENERIC_READ) != 0;
  const bool w = (access & GENERIC_WRITE) != 0;
  return (r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY) | O_CLOEXEC;
}

// Opens the host file as the disposition asks; `existed` tells whether it was there.
int openForDisposition(const char* p, DWORD access, DWORD disposition, bool* existed) {
  // CREATE_NEW uses O_EXCL, so an existing file fails with EEXIST. OPEN_EXISTING and
  // TRUNCATE_EXISTING never create; truncation happens in createFileAtHost.
  const int base = openFlags(access);
  switch (disposition) {
    case CREATE_NEW:
      *existed = false;
      return ::open(p, base | O_CREAT | O_EXCL, 0666);
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      *existed = true;
      return ::open(p, base);
    default:  // CREATE_ALWAYS, OPEN_ALWAYS: open what is there, else create it
      // Between the failed open and the exclusive create another process can create the file;
      // EEXIST then sends the loop back to opening it.
      for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::open(p, base);
        if (fd >= 0 || errno != ENOENT) {
          *existed = true;
          return fd;
        }
        fd = ::open(p, base | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST) {
          *existed = false;
          return fd;
        }
      }
      // After 16 rounds errno is still EEXIST from the last exclusive create, which the caller
      // turns into the last error.
      return -1;
  }
}

// Null with ERROR_INVALID_HANDLE when lookupHandleAs finds no FileObject for the handle.
std::shared_ptr<FileObject> fileFromHandle(HANDLE h) {
  auto f = nx::kernel::lookupHandleAs<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

}  // namespace

}  // namespace nx::files

using nx::files::FileObject;

namespace nx::files {

// Truncation comes after admitOpening, so an open refused for sharing never empties a file another
// handle has open. The last error ends as ERROR_ALREADY_EXISTS for CREATE_ALWAYS or OPEN_ALWAYS on
// an existing file and ERROR_SUCCESS otherwise.
HANDLE createFileAtHost(const char* host, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition) {
  bool existed = false;
  const int fd = openForDisposition(host, desiredAccess, creationDisposition, &existed);
  if (fd < 0) {
    // errno is saved before building the path, which could change it.
    const int e = errno;
    SetLastError(nx::host::win32FromErrno(e, std::filesystem::path(host)));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // A failing fstat is reported as ERROR_ACCESS_DENIED too.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const FileIdentity id{st.st_dev, st.st_ino};
  if (!admitOpening(id, desiredAccess, shareMode)) {
    ::close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>(fd, id, desiredAccess, shareMode);
  // The ftruncate is skipped when the file is already empty.
  if (existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) &&
      st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int e = errno;
    SetLastError(nx::host::win32FromErrno(e));
    return INVALID_HANDLE_VALUE;  // the object closes the descriptor
  }
  HANDLE h = nx::kernel::insertHandle(std::move(object));
  const bool reportsExisting =
      existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// The disposition must lie in the range from CREATE_NEW to TRUNCATE_EXISTING, and
// TRUNCATE_EXISTING also needs GENERIC_WRITE.
bool validCreateArguments(DWORD desiredAccess, DWORD creationDisposition) {
  return creationDisposition >= CREATE_NEW && creationDisposition <= TRUNCATE_EXISTING &&
         (creationDisposition != TRUNCATE_EXISTING || (desiredAccess & GENERIC_WRITE));
}

}  // namespace nx::files

// Security attributes, flags and the template handle are not used. A name that maps to no host
// path, or to one with an empty last component, gives ERROR_PATH_NOT_FOUND.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD, HANDLE) {
  if (!fileName || !nx::files::validCreateArguments(desiredAccess, creationDisposition)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const auto host = nx::machine::hostPath(fileName);
  if (!host || host->filename().empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return nx::files::createFileAtHost(host->c_str(), desiredAccess, shareMode, creationDisposition);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
  // Zeroed first so the count is defined on every failure path.
  if (bytesWritten) *bytesWritten = 0;
  const auto f = nx::files::fileFromHandle(file);
  if (!f) return FALSE;
  if (overlapped || (!buffer && bytesToWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(f->access() & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto* p = static_cast<const char*>(buffer);
  DWORD done = 0;
  // Repeats short writes until all bytes are written, retrying EINTR; on an error the count
  // reports the bytes written so far. A zero-byte write with a null buffer succeeds.
  while (done < bytesToWrite) {
    const ssize_t n = ::write(f->fd(), p + done, bytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      if (bytesWritten) *bytesWritten = done;
      SetLastError(nx::host::win32FromErrno(e));
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  const auto f = nx::files::fileFromHandle(file);
  if (!f) return FALSE;
  if (overlapped || (!buffer && bytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(f->access() & GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto* p = static_cast<char*>(buffer);
  DWORD done = 0;
  // A read of 0 ends the loop and still returns TRUE, so at end of file the count is 0; on an
  // error the count stays 0.
  while (done < bytesToRead) {  // a short read only at the end of the file
    const ssize_t n = ::read(f->fd(), p + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      SetLastError(nx::host::win32FromErrno(e));
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (bytesRead) *bytesRead = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD moveMethod) {
  const auto f = nx::files::fileFromHandle(file);
  if (!f) return FALSE;
  LONGLONG origin = 0;
  // Otherwise the target is computed first and checked, so a failing seek never moves the pointer.
  if (moveMethod == FILE_END && distance >= 0) {  // one call: the target cannot be negative
    const off_t at = ::lseek(f->fd(), static_cast<off_t>(distance), SEEK_END);
    if (at < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (newPosition) *newPosition = at;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (moveMethod == FILE_CURRENT) {
    origin = ::lseek(f->fd(), 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat st {};
    // FILE_END with a negative distance counts from the size that fstat reports.
    origin = ::fstat(f->fd(), &st) == 0 ? st.st_size : -1;
  } else if (moveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (origin < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONGLONG target = origin + distance;
  // At position 10, FILE_CURRENT with -20 gives -10 and ERROR_NEGATIVE_SEEK, leaving the pointer
  // at 10.
  if (target < 0) {  // the pointer stays where it was
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  if (::lseek(f->fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (newPosition) *newPosition = target;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// With distanceHigh the two halves form one 64-bit distance: high 1 and low 0 give 4294967296.
// Without it, distance is sign-extended, so -1 moves back one byte. The result is the new
// position's low 32 bits.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  LONGLONG move = distance;
  if (distanceHigh)
    move = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                 static_cast<DWORD>(distance));
  LONGLONG position = 0;
  // A successful position whose low half equals INVALID_SET_FILE_POINTER looks like a failure;
  // GetLastError, set to ERROR_SUCCESS by SetFilePointerEx, tells them apart.
  if (!SetFilePointerEx(file, move, &position, moveMethod)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(position >> 32);
  return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE file) {
  const auto f = nx::files::fileFromHandle(file);
  if (!f) return FALSE;
  if (!(f->access() & GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const off_t at = ::lseek(f->fd(), 0, SEEK_CUR);
  // ftruncate to the current position shortens the file, or extends it when the pointer lies past
  // the end.
  if (at < 0 || ::ftruncate(f->fd(), at) != 0) {
    const int e = errno;
    SetLastError(nx::host::win32FromErrno(e));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  const auto f = nx::files::fileFromHandle(file);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st {};
  if (::fstat(f->fd(), &st) != 0) {
    const int e = errno;
    SetLastError(nx::host::win32FromErrno(e));
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<ULONGLONG>(st.st_size);
  // A size of 0x140000000 returns 0x40000000 with 1 in sizeHigh; without sizeHigh the high half is
  // lost.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE file) {
  const auto f = nx::files::fileFromHandle(file);
  if (!f) return FALSE;
  // fsync is called regardless of the handle's access.
  if (::fsync(f->fd()) != 0) {
    const int e = errno;
    SetLastError(nx::host::win32FromErrno(e));
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
