// Looking at and opening files of the machine cheaply, for callers that come back to the
// same files again and again (the file logger, once per record).
//
// Mapping a Windows path to its host place matches every component without regard to case,
// which costs a look at each folder on the way. A ResolvedFolder maps its folder once; files
// in it are then opened by their host path, and only a name missing with the caller's exact
// spelling goes through the full mapping (which finds another spelling, or creates it).
// A FileStamp tells with one look at a file whether it changed since the last look.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nxwin/handles.h"
#include "nxwin/types.h"

namespace nx::files {

// What one look at a file shows: size, modification and change times, identity. Any
// rewrite (in place or by replacing the file) changes at least one of them.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a file by its Windows path; nothing when it is missing or not a file.
std::optional<FileStamp> stampOf(std::u16string_view windowsPath);

class ResolvedFolder {
 public:
  ResolvedFolder() = default;
  // Maps `windowsFolder` (no trailing backslash needed) on the current machine; empty()
  // when the path has no place on it.
  explicit ResolvedFolder(std::u16string_view windowsFolder);

  bool empty() const { return host_.empty(); }
  const std::u16string& windowsPath() const { return windows_; }

  // CreateFileW for the file `name` (no separators) in this folder: same access, sharing,
  // dispositions and last errors. Like stamp(), not for use by two threads at once: both
  // keep the last name's host path.
  HANDLE createFile(std::u16string_view name, DWORD desiredAccess, DWORD shareMode,
                    DWORD creationDisposition, DWORD flagsAndAttributes);

  // The stamp of the file `name` in this folder, found as CreateFileW would find it;
  // nothing when it is missing. One look when the file is there in the caller's spelling;
  // else one more at the folder, whose changed entries make the name be mapped again.
  std::optional<FileStamp> stamp(std::u16string_view name);

 private:
  // The host path of file `name` with the caller's spelling.
  const std::string& exactHostPath(std::u16string_view name);

  std::u16string windows_;
  std::filesystem::path host_;
  // The last name opened and its host path with that spelling.
  std::u16string openedName_;
  std::string openedHost_;
  // The last name stamped, where the full mapping put it, and the folder's stamp then:
  // the mapping holds until an entry of the folder is added, removed or renamed.
  std::u16string stampedName_;
  std::filesystem::path stampedHost_;
  bool stampedExact_ = false;  // found in the caller's spelling: needs no look at the folder
  std::optional<FileStamp> folderWhenMapped_;
};

}  // namespace nx::files
