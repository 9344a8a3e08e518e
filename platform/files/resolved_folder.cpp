/*
 * Resolves names inside one emulated Windows folder to host files. It tries the caller's exact
 * spelling first and falls back to the machine's case-insensitive path mapping only when that
 * misses. The constructor maps the folder once, and createFile and stamp join plain names onto it.
 * exactHostPath caches the last joined name. stamp caches the last mapped name together with the
 * folder's stamp at mapping time, so a repeated stamp for that name maps again only after the
 * folder changed.
 */
#include "nxwin/resolved_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "file_object.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"

namespace nx::files {

namespace {

FileStamp stampFrom(const struct stat& st) {
  FileStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds fold into one count: tv_sec 2 with tv_nsec 5 gives 2000000005.
  s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

// One look at a host path; `wantFile` refuses folders.
std::optional<FileStamp> look(const char* host, bool wantFile) {
  struct stat st {};
  if (::stat(host, &st) != 0) return std::nullopt;
  if (wantFile ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return std::nullopt;
  return stampFrom(st);
}

// Rejecting ".", ".." and separators keeps the joined host path one level inside the folder.
bool plainName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." &&
         name.find_first_of(u"\\/") == std::u16string_view::npos;
}

}  // namespace

std::optional<FileStamp> stampOf(std::u16string_view windowsPath) {
  const auto host = nx::machine::hostPath(windowsPath);
  if (!host) return std::nullopt;
  return look(host->c_str(), true);
}

// Trailing separators are dropped only past three characters, so "C:\" keeps its backslash while
// "C:\Data\\" becomes "C:\Data".
ResolvedFolder::ResolvedFolder(std::u16string_view windowsFolder) : windows_(windowsFolder) {
  while (windows_.size() > 3 && (windows_.back() == u'\\' || windows_.back() == u'/')) windows_.pop_back();
  if (auto host = nx::machine::hostPath(windows_)) host_ = std::move(*host);
}

// The returned reference stays valid until a call with another name rebuilds the cached path.
const std::string& ResolvedFolder::exactHostPath(std::u16string_view name) {
  if (openedHost_.empty() || name != openedName_) {
    openedName_ = std::u16string(name);
    openedHost_ = host_.native() + "/" + nx::text::toUtf8(name);
  }
  return openedHost_;
}

HANDLE ResolvedFolder::createFile(std::u16string_view name, DWORD desiredAccess, DWORD shareMode,
                                  DWORD creationDisposition, DWORD flagsAndAttributes) {
  if (!validCreateArguments(desiredAccess, creationDisposition)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (empty() || !plainName(name)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const char* exact = exactHostPath(name).c_str();
  // Opening what exists needs no look beforehand: a miss falls through to the mapping.
  if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING) {
    HANDLE h = createFileAtHost(exact, desiredAccess, shareMode, creationDisposition);
    // Failures other than a missing file, such as a sharing violation, are returned as they are.
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) return h;
  } else if (look(exact, true)) {
    return createFileAtHost(exact, desiredAccess, shareMode, creationDisposition);
  }
  // Missing with this spelling: another spelling may exist, as the full mapping finds.
  const std::u16string full = windows_ + u"\\" + std::u16string(name);
  // CreateFileW maps the path case-insensitively, so an existing entry in another spelling is
  // found.
  return CreateFileW(full.c_str(), desiredAccess, shareMode, nullptr, creationDisposition,
                     flagsAndAttributes, nullptr);
}

std::optional<FileStamp> ResolvedFolder::stamp(std::u16string_view name) {
  if (empty() || !plainName(name)) return std::nullopt;
  const bool sameName = name == stampedName_;
  // A file found in the caller's exact spelling is what the full mapping finds too.
  if (sameName && stampedExact_)
    if (auto found = look(stampedHost_.c_str(), true)) return found;
  // Adding or removing an entry changes the folder's own stamp, which is what the cached mapping
  // is checked against.
  const auto folderNow = look(host_.c_str(), false);
  if (!folderNow) return std::nullopt;
  // If the exact spelling matched earlier but its look just failed, the file is gone.
  if (sameName && folderNow == folderWhenMapped_)  // no entry came or went: as mapped
    return stampedExact_ ? std::nullopt : look(stampedHost_.c_str(), true);
  const std::u16string full = windows_ + u"\\" + std::u16string(name);
  auto host = nx::machine::hostPath(full);
  if (!host) return std::nullopt;
  stampedName_ = std::u16string(name);
  stampedHost_ = std::move(*host);
  // The result is true for "a.txt" mapped to ".../a.txt", false for ".../A.TXT".
  stampedExact_ = stampedHost_.filename() == nx::text::toUtf8(name);
  folderWhenMapped_ = folderNow;
  return look(stampedHost_.c_str(), true);
}

}  // namespace nx::files
