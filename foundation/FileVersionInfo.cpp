/*
 * Loads a file's version resource into a byte buffer once and answers string queries from it. Each
 * query tries the language and code-page pairs of the translation table in order.
 * SystemFileVersionInfo puts the system folder in front of file names; the folder is resolved
 * through the ShlObjAPI it holds and cached after the first success.
 */
#include "FileVersionInfo.h"

#include "WideFormat.h"
#include "nxwin/version.h"

namespace Granite {

bool FileVersionInfo::LoadVersionInfo(const std::u16string& file) {
  if (m_bLoaded) return false;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0) return false;
  // The buffer is sized from the reported byte count and cleared again if the read fails, so
  // m_data is empty whenever nothing is loaded.
  m_data.assign(size, 0);
  m_bLoaded = GetFileVersionInfoW(file.c_str(), handle, size, m_data.data()) != FALSE;
  if (!m_bLoaded) m_data.clear();
  return m_bLoaded;
}

std::u16string FileVersionInfo::QueryStringValue(const std::u16string& valueName) const {
  if (!m_bLoaded) return {};
  LPVOID table = nullptr;
  UINT tableBytes = 0;
  if (!VerQueryValueW(m_data.data(), u"\\VarFileInfo\\Translation", &table, &tableBytes) ||
      table == nullptr)
    return {};
  const BYTE* pairs = static_cast<const BYTE*>(table);
  // The test at + 4 <= tableBytes drops a trailing partial entry, so a table of 6 bytes gives one
  // pair.
  for (UINT at = 0; at + 4 <= tableBytes; at += 4) {
    const unsigned language = pairs[at] | (pairs[at + 1] << 8);
    const unsigned codePage = pairs[at + 2] | (pairs[at + 3] << 8);
    const std::u16string path = nx::format::format(u"\\StringFileInfo\\%04X%04X\\%s", language,
                                                   codePage, valueName.c_str());
    LPVOID value = nullptr;
    UINT chars = 0;
    if (VerQueryValueW(m_data.data(), path.c_str(), &value, &chars) && value != nullptr) {
      // The text up to its terminator, never past the length the resource gives it.
      const char16_t* text = static_cast<const char16_t*>(value);
      std::u16string result(text, chars);
      if (const auto nul = result.find(u'\0'); nul != std::u16string::npos) result.resize(nul);
      return result;
    }
  }
  return {};
}

SystemFileVersionInfo::SystemFileVersionInfo(std::shared_ptr<ShlObjAPI> shell)
    : m_shell(shell ? std::move(shell) : std::make_shared<ShlObjAPI>()) {}

bool SystemFileVersionInfo::LoadVersionInfo(const std::u16string& fileName) {
  return FileVersionInfo::LoadVersionInfo(SystemFolder() + fileName);
}

std::u16string SystemFileVersionInfo::SystemFolder() {
  if (!m_sSystemFolder.empty()) return m_sSystemFolder;
  PWSTR path = nullptr;
  const HRESULT hr = m_shell->GetKnownFolderPath(FOLDERID_System, 0, nullptr, &path);
  if (SUCCEEDED(hr) && path != nullptr) m_sSystemFolder = std::u16string(path) + u"\\";
  if (path != nullptr) CoTaskMemFree(path);
  return m_sSystemFolder.empty() ? std::u16string(u"\\") : m_sSystemFolder;
}

}  // namespace Granite
