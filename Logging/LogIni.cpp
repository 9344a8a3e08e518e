#include "LogIni.h"

#include <algorithm>

#include "IniReader.h"
#include "WideFormat.h"
#include "nxwin/debug.h"
#include "nxwin/files.h"
#include "nxwin/profile_strings.h"
#include "nxwin/text.h"

namespace ETWLogging::internal {

namespace {

constexpr const char16_t* kVendorFolder = u"\\Norvex\\";
constexpr const char16_t* kLogsFolder = u"NXLOGS";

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

// One log.ini: the reader over it and the spelling of its settings section. An oversized
// file is neither read nor written.
struct IniFile {
  IniFile(const std::u16string& path, bool oversized) : oversized(oversized) {
    if (oversized) return;
    section = settingsSection(path);
    reader.Load(path.c_str());  // a missing file keeps the path: a write creates it
  }
  explicit IniFile(const std::u16string& path) : IniFile(path, IsOversizedLogIni(nx::files::stampOf(path))) {}
  bool oversized;
  Granite::CObfuscatedIniReader reader;
  std::u16string section;
};

bool readNumber(IniFile& ini, const char16_t* key, DWORD& value) {
  LONG raw = 0;
  if (ini.oversized || !ini.reader.GetIntValue(ini.section.c_str(), key, raw)) return false;
  value = static_cast<DWORD>(raw);
  return true;
}

bool writeNumber(IniFile& ini, const char16_t* key, DWORD value) {
  return !ini.oversized && ini.reader.WriteIntValue(ini.section.c_str(), key, static_cast<LONG>(value));
}

// The stamp of a log.ini for reading its settings; an oversized file counts as missing
// and is reported.
std::optional<nx::files::FileStamp> usableStamp(const std::u16string& path, bool& oversized) {
  auto stamp = nx::files::stampOf(path);
  oversized = IsOversizedLogIni(stamp);
  if (!oversized) return stamp;
  ReportOversizedLogIni(path);
  return std::nullopt;
}

}  // namespace

const LogIniKey* FindLogIniKey(std::u16string_view name) {
  for (const auto& key : kLogIniKeys)
    if (name == key.name) return &key;
  return nullptr;
}

void ReadLogIniSettings(const std::u16string& appIni, const std::u16string& globalIni,
                        const std::function<void(const LogIniKey&, DWORD)>& apply) {
  bool appOversized = false;
  bool globalOversized = false;
  const bool appPresent = usableStamp(appIni, appOversized).has_value();
  const bool globalPresent = usableStamp(globalIni, globalOversized).has_value();
  if (!appPresent && !globalPresent) return;
  IniFile app(appIni, appOversized);
  IniFile global(globalIni, globalOversized);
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

bool IsOversizedLogIni(const std::optional<nx::files::FileStamp>& stamp) {
  return stamp && stamp->size > kMaxLogIniBytes;
}

void ReportOversizedLogIni(const std::u16string& path) {
  const std::u16string message = nx::format::format(
      u"%s is larger than %lu bytes and is treated as absent\n", path.c_str(), static_cast<DWORD>(kMaxLogIniBytes));
  OutputDebugStringW(message.c_str());
}

void LastLogIndexFile::Attach(nx::files::ResolvedFolder folder, std::u16string appIni) {
  folder_ = std::move(folder);
  appIni_ = std::move(appIni);
  known_ = false;
}

void LastLogIndexFile::Detach() { *this = LastLogIndexFile(); }

DWORD LastLogIndexFile::Read() {
  // The stamp is taken before the file is read: a change in between is seen next time.
  const auto now = folder_.stamp(kLogIniFileName);
  if (known_ && now == stamp_) return index_;
  stamp_ = now;
  known_ = true;
  if (IsOversizedLogIni(now)) {
    ReportOversizedLogIni(appIni_);
    index_ = 0;
  } else {
    index_ = now ? ReadLastLogIndex(appIni_) : 0;
  }
  return index_;
}

void LastLogIndexFile::Write(DWORD index) {
  // A file that cannot take the index (oversized, or the write fails) still leaves the
  // logger on the file it moved to until the log.ini changes.
  if (!IsOversizedLogIni(folder_.stamp(kLogIniFileName))) WriteLastLogIndex(appIni_, index);
  stamp_ = folder_.stamp(kLogIniFileName);
  index_ = index;
  known_ = true;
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

std::u16string LogFileName(std::u16string_view module, const char16_t* host, DWORD index) {
  std::u16string name(module);
  if (host) name += nx::format::format(u"_%s", host);
  name += nx::format::format(u"%0.3lu%s", index, u".log");
  return name;
}

std::u16string LogFilePath(std::u16string_view logFolder, std::u16string_view module,
                           const char16_t* host, DWORD index) {
  return nx::format::format(u"%s\\%s", std::u16string(logFolder).c_str(),
                            LogFileName(module, host, index).c_str());
}

}  // namespace ETWLogging::internal
