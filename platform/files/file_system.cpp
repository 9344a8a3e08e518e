// Attributes, folders and deletion by name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "file_object.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/host_errors.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"

namespace {

constexpr DWORD kErrorDirectoryNameInvalid = 267;  // ERROR_DIRECTORY: not a folder

// Sets the last error and returns FALSE, for the BOOL calls below.
BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

BOOL succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// The host path of a drive's root ("C:\" -> <machine>/drive_c).
std::filesystem::path driveRoot(std::u16string_view windowsPath) {
  // Keeps the first two characters, such as "C:", and adds a backslash; if that root cannot be
  // mapped, the result is an empty path, which SHCreateDirectoryExW reports as
  // ERROR_PATH_NOT_FOUND.
  const std::u16string root{windowsPath.substr(0, 2)};
  return nx::machine::hostPath(root + u"\\").value_or(std::filesystem::path{});
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const auto host = nx::machine::hostPath(fileName);
  struct stat st {};
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // stat follows symbolic links, so a link to a folder reports the folder's attributes.
  if (::stat(host->c_str(), &st) != 0) {
    const int e = errno;
    SetLastError(nx::host::win32FromErrno(e, *host));
    return INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Only three results are possible. Example: a file with mode 0444 has no owner write bit and
  // gives FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY.
  return FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  if (!pathName) return fail(ERROR_INVALID_PARAMETER);
  const auto host = nx::machine::hostPath(pathName);
  if (!host) return fail(ERROR_PATH_NOT_FOUND);
  if (::mkdir(host->c_str(), 0777) != 0) {
    const int e = errno;
    if (e == EEXIST) return fail(ERROR_ALREADY_EXISTS);
    // A missing or non-folder parent is always reported as ERROR_PATH_NOT_FOUND here, not passed
    // on to win32FromErrno.
    return fail(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : nx::host::win32FromErrno(e));
  }
  return succeed();
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
  if (!pathName) return fail(ERROR_INVALID_PARAMETER);
  const auto host = nx::machine::hostPath(pathName);
  if (!host) return fail(ERROR_PATH_NOT_FOUND);
  if (::rmdir(host->c_str()) != 0) {
    const int e = errno;
    // rmdir on a file gives ENOTDIR, which is reported as ERROR_DIRECTORY rather than through the
    // general translation.
    return fail(e == ENOTDIR ? kErrorDirectoryNameInvalid : nx::host::win32FromErrno(e, *host));
  }
  return succeed();
}

BOOL DeleteFileW(LPCWSTR fileName) {
  if (!fileName) return fail(ERROR_INVALID_PARAMETER);
  const auto host = nx::machine::hostPath(fileName);
  if (!host) return fail(ERROR_PATH_NOT_FOUND);
  struct stat st {};
  // lstat does not follow links, so a symbolic link is judged and unlinked as itself and its
  // target is left alone.
  if (::lstat(host->c_str(), &st) != 0) {
    const int e = errno;
    return fail(nx::host::win32FromErrno(e, *host));
  }
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  // Only this process's own handles are consulted, matched by device and inode.
  if (!nx::files::deletionShared({st.st_dev, st.st_ino})) return fail(ERROR_SHARING_VIOLATION);
  if (::unlink(host->c_str()) != 0) {
    const int e = errno;
    return fail(nx::host::win32FromErrno(e, *host));
  }
  return succeed();
}

int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
  // Sets the code as the last error and also returns it, as this call reports its error in the
  // return value.
  const auto result = [](DWORD code) {
    SetLastError(code);
    return static_cast<int>(code);
  };
  const std::u16string_view win = path ? std::u16string_view(path) : std::u16string_view{};
  // Only absolute drive paths are accepted, such as "C:\a" or "C:/a"; relative paths and paths
  // without a drive letter fail here.
  if (win.size() < 3 || win[1] != u':' || (win[2] != u'\\' && win[2] != u'/'))
    return result(ERROR_BAD_PATHNAME);
  if (win.size() >= static_cast<std::size_t>(MAX_PATH)) return result(ERROR_FILENAME_EXCED_RANGE);
  const auto host = nx::machine::hostPath(win);
  const std::filesystem::path root = driveRoot(win);
  std::error_code ec;
  // The drive's root has to exist already; folders are created only below it.
  if (!host || root.empty() || !std::filesystem::is_directory(root, ec))
    return result(ERROR_PATH_NOT_FOUND);

  struct stat st {};
  // An existing target is reported by its kind: ERROR_ALREADY_EXISTS for a folder and
  // ERROR_FILE_EXISTS for a file.
  if (::stat(host->c_str(), &st) == 0)
    return result(S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);

  // Create each missing folder below the drive's root, outermost first.
  const auto relative = host->lexically_relative(root);
  std::filesystem::path current = root;
  // Example: for C:\a\b, with root <machine>/drive_c, the relative path is a/b, so drive_c/a is
  // made first, then drive_c/a/b.
  for (const auto& part : relative) {
    current /= part;
    if (::mkdir(current.c_str(), 0777) == 0) continue;
    const int e = errno;
    // EEXIST is accepted when a folder is already at that step, including one made by another
    // creator meanwhile.
    if (e == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (e == EEXIST || e == ENOTDIR || e == ENOENT) return result(ERROR_PATH_NOT_FOUND);
    return result(nx::host::win32FromErrno(e));
  }
  return result(ERROR_SUCCESS);
}
