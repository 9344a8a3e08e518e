#include "LogIni.h"

#include <algorithm>

#include "IniReader.h"
#include "WideFormat.h"
#include "nxwin/files.h"
#include "nxwin/profile_strings.h"
#include "nxwin/text.h"

namespace ETWLogging::internal {

namespace {

constexpr const char16_t* kVendorFolder = u"\\Norvex\\";
constexpr const char16_t* kLogsFolder = u"NXLOGS";

bool fileExists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The settings section as `path` spells it. The profile calls that write the settings find
// a "[config]" section for "Config" and write there, while the reader compares section names
// exactly: asking it for the file's own spelling makes it find what was written.
std::u16string settingsSection(const std::u16string& path) {
  std::u16string names(4096, u'\0');
  const DWORD n = GetPrivateProfileStringW(nullptr, nullptr, u"", names.data(),
                                           static_cast<DWORD>(names.size()), path.c_str());
  for (std::size_t at = 0; at < n;) {
    const std::size_t end = std::min<std::size_t>(names.find(u'\0', at), n);
    const std::u16string_view name(names.data() + at, end - at);
    if (nx::text::equalsIgnoreCase(name, kLogIniSection)) return std::u16string(name);
    at = end + 1;
  }
  return kLogIniSection;
}

// One log.ini: the reader over it and the spelling of its settings section.
struct IniFile {
  explicit IniFile(const std::u16string& path) : section(settingsSection(path)) {
    reader.Load(path.c_str());  // a missing file keeps the path: a write creates it
  }
  Granite::CObfuscatedIniReader reader;
  std::u16string section;
};

bool readNumber(IniFile& ini, const char16_t* key, DWORD& value) {
  LONG raw = 0;
  if (!ini.reader.GetIntValue(ini.section.c_str(), key, raw)) return false;
  value = static_cast<DWORD>(raw);
  return true;
}

bool writeNumber(IniFile& ini, const char16_t* key, DWORD value) {
  return ini.reader.WriteIntValue(ini.section.c_str(), key, static_cast<LONG>(value));
}

}  // namespace

const LogIniKey* FindLogIniKey(std::u16string_view name) {
  for (const auto& key : kLogIniKeys)
    if (name == key.name) return &key;
  return nullptr;
}

void ReadLogIniSettings(const std::u16string& appIni, const std::u16string& globalIni,
                        const std::function<void(const LogIniKey&, DWORD)>& apply) {
  if (!fileExists(appIni) && !fileExists(globalIni)) return;
  IniFile app(appIni);
  IniFile global(globalIni);
  for (const auto& key : kLogIniKeys) {
    DWORD value = 0;
    if (readNumber(app, key.name, value)) {
      if (IsValidLogIniValue(key, value)) {
        apply(key, value);
        continue;
      }
      if (!writeNumber(app, key.name, key.defaultValue)) continue;
    }
    if (!readNumber(global, key.name, value)) {
      apply(key, key.defaultValue);
    } else if (IsValidLogIniValue(key, value)) {
      apply(key, value);
    } else if (writeNumber(global, key.name, key.defaultValue)) {
      apply(key, key.defaultValue);
    }
  }
}

DWORD ReadLastLogIndex(const std::u16string& appIni) {
  IniFile ini(appIni);
  DWORD index = 0;
  return readNumber(ini, kLastLogIndexKey, index) ? index : 0;
}

bool WriteLastLogIndex(const std::u16string& appIni, DWORD index) {
  IniFile ini(appIni);
  return writeNumber(ini, kLastLogIndexKey, index);
}

std::u16string LogRoot(std::u16string_view baseFolder) {
  return std::u16string(baseFolder) + kVendorFolder + kLogsFolder + u"\\";
}

std::u16string LogFolder(std::u16string_view root, const char16_t* group, std::u16string_view module) {
  const std::u16string r(root);
  const std::u16string m(module);
  return group ? nx::format::format(u"%s%s\\%s", r.c_str(), group, m.c_str())
               : nx::format::format(u"%s%s", r.c_str(), m.c_str());
}

std::u16string AppIniPath(std::u16string_view logFolder) {
  return nx::format::format(u"%s\\%s", std::u16string(logFolder).c_str(), kLogIniFileName);
}

std::u16string GlobalIniPath(std::u16string_view root) {
  return nx::format::format(u"%s%s", std::u16string(root).c_str(), kLogIniFileName);
}

std::u16string LogFilePath(std::u16string_view logFolder, std::u16string_view module,
                           const char16_t* host, DWORD index) {
  std::u16string path = nx::format::format(u"%s\\%s", std::u16string(logFolder).c_str(),
                                           std::u16string(module).c_str());
  if (host) path += nx::format::format(u"_%s", host);
  path += nx::format::format(u"%0.3lu%s", index, u".log");
  return path;
}

}  // namespace ETWLogging::internal
