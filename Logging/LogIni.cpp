#include "LogIni.h"

#include "IniReader.h"
#include "WideFormat.h"
#include "nxwin/files.h"

namespace ETWLogging::internal {

namespace {

constexpr const char16_t* kVendorFolder = u"\\Norvex\\";
constexpr const char16_t* kLogsFolder = u"NXLOGS";

bool fileExists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool readNumber(Granite::CObfuscatedIniReader& ini, const char16_t* key, DWORD& value) {
  LONG raw = 0;
  if (!ini.GetIntValue(kLogIniSection, key, raw)) return false;
  value = static_cast<DWORD>(raw);
  return true;
}

bool writeNumber(Granite::CObfuscatedIniReader& ini, const char16_t* key, DWORD value) {
  return ini.WriteIntValue(kLogIniSection, key, static_cast<LONG>(value));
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
  Granite::CObfuscatedIniReader app;
  Granite::CObfuscatedIniReader global;
  app.Load(appIni.c_str());
  global.Load(globalIni.c_str());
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
  Granite::CObfuscatedIniReader ini;
  ini.Load(appIni.c_str());
  DWORD index = 0;
  return readNumber(ini, kLastLogIndexKey, index) ? index : 0;
}

bool WriteLastLogIndex(const std::u16string& appIni, DWORD index) {
  Granite::CObfuscatedIniReader ini;
  ini.Load(appIni.c_str());  // a missing file keeps the path: the write creates it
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
