// String values ("ProductVersion", "FileVersion"...) of a file's version resource.
//
// An object loads one resource, once: a second load fails whatever the file, and the
// object keeps answering for the first. Failures read as false or an empty string.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ShlObjAPI.h"
#include "nxwin/types.h"

namespace Granite {

class FileVersionInfo {
 public:
  FileVersionInfo() = default;
  virtual ~FileVersionInfo() = default;
  FileVersionInfo(const FileVersionInfo&) = delete;
  FileVersionInfo& operator=(const FileVersionInfo&) = delete;

  // Loads the version resource of the file at `file` (a Windows path).
  virtual bool LoadVersionInfo(const std::u16string& file);
  // The value under the first translation of the resource that has it; empty when not
  // loaded, without a translation table, or when no translation has the value.
  virtual std::u16string QueryStringValue(const std::u16string& valueName) const;

 protected:
  bool IsLoaded() const { return m_bLoaded; }

 private:
  std::vector<BYTE> m_data;
  bool m_bLoaded = false;
};

// Reads files of the Windows system folder by name ("kernel32.dll").
class SystemFileVersionInfo : public FileVersionInfo {
 public:
  // An empty `shell` means the platform's own known-folder lookup.
  explicit SystemFileVersionInfo(std::shared_ptr<ShlObjAPI> shell = nullptr);
  ~SystemFileVersionInfo() override = default;

  // Loads the version resource of `fileName` inside the system folder.
  bool LoadVersionInfo(const std::u16string& fileName) override;

 private:
  // The system folder with a trailing backslash, cached once found; a lone "\" (not
  // cached, so the next use asks again) when the shell cannot tell it.
  std::u16string SystemFolder();

  std::shared_ptr<ShlObjAPI> m_shell;
  std::u16string m_sSystemFolder;
};

}  // namespace Granite
