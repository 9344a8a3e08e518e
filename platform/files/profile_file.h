// One private profile file in memory: its lines as text and the encoding to write them
// back in. Lookups and edits follow Windows' profile rules (case-insensitive names).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nxwin/types.h"

namespace nx::files {

class ProfileFile {
 public:
  // Reads the file; a missing file gives an empty ANSI profile. Fails (returns nothing
  // and sets the last error) when the file exists but cannot be read.
  static std::optional<ProfileFile> load(const std::filesystem::path& host);

  std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key) const;
  std::vector<std::u16string> sections() const;
  std::vector<std::u16string> keys(std::u16string_view section) const;

  void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void removeKey(std::u16string_view section, std::u16string_view key);
  void removeSection(std::u16string_view section);

  // The file's bytes in its encoding, lines ended with "\r\n".
  std::string serialise() const;

 private:
  struct Range {
    std::size_t header;  // index of the "[section]" line
    std::size_t end;     // one past the section's last line
  };
  std::optional<Range> findSection(std::u16string_view section) const;
  std::optional<std::size_t> findKey(const Range& range, std::u16string_view key) const;

  // The encodings Windows' profile calls read and keep: the ANSI code page, UTF-16LE and
  // UTF-8, each of the last two with its byte-order mark.
  enum class Encoding { Ansi, Utf16, Utf8 };

  std::vector<std::u16string> lines_;
  Encoding encoding_ = Encoding::Ansi;
};

// Profile helpers shared by the calls: the host path of a profile file name (a bare
// name lives in C:\Windows) and a writer lock held across the machine's processes.
std::optional<std::filesystem::path> profileHostPath(const char16_t* fileName);

class ProfileWriteLock {
 public:
  explicit ProfileWriteLock(const std::filesystem::path& folder);
  ~ProfileWriteLock();
  ProfileWriteLock(const ProfileWriteLock&) = delete;
  ProfileWriteLock& operator=(const ProfileWriteLock&) = delete;

 private:
  int fd_ = -1;
};

// Replaces the file's content in one step, so that readers never see half a file.
// Returns 0 or a Win32 error code.
DWORD replaceFileContent(const std::filesystem::path& host, const std::string& bytes);

}  // namespace nx::files
