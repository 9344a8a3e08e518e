/*
 * Translates a host errno value into the closest Win32 error code, so failures of host file
 * operations can be reported through the Windows error interface.
 */
#include "nxwin/host_errors.h"

#include <cerrno>
#include <system_error>

#include "nxwin/errors.h"

namespace nx::host {

DWORD win32FromErrno(int error, const std::filesystem::path& path) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR: {
      // A missing entry is told apart by its parent: for /a/b with /a an existing directory the
      // result is ERROR_FILE_NOT_FOUND, with /a absent ERROR_PATH_NOT_FOUND; an empty path gives
      // the former, and a failed check counts as absent.
      if (path.empty()) return ERROR_FILE_NOT_FOUND;
      std::error_code ec;
      return std::filesystem::is_directory(path.parent_path(), ec) ? ERROR_FILE_NOT_FOUND
                                                                    : ERROR_PATH_NOT_FOUND;
    }
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EIO:
      return ERROR_WRITE_FAULT;
    // Every errno not listed above reads as ERROR_ACCESS_DENIED.
    default:
      return ERROR_ACCESS_DENIED;
  }
}

}  // namespace nx::host
