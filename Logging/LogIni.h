// The file logger's "log.ini" files and folders.
//
//   <ProgramData>\Norvex\NXLOGS\log.ini                       for every application
//   <ProgramData>\Norvex\NXLOGS\<group>\<module>\log.ini      for one application; also
//                                                             holds "LastLogIdx"
//
// Settings live in section "Config" as obfuscated numbers (Granite::CObfuscatedIniReader):
// a plain "Severity=6" line is not honoured.
#pragma once

#include <functional>
#include <string>

#include "nxwin/types.h"

namespace ETWLogging::internal {

constexpr const char16_t* kLogIniSection = u"Config";
constexpr const char16_t* kLogIniFileName = u"log.ini";
constexpr const char16_t* kLastLogIndexKey = u"LastLogIdx";

// One setting with its default and the range that counts as valid.
struct LogIniKey {
  const char16_t* name;
  DWORD defaultValue;
  DWORD minValid;
  DWORD maxValid;
};

// "Enable", "MaxSize", "MaxEntries", "Severity", "Options", in the order they are read.
constexpr LogIniKey kLogIniKeys[] = {
    {u"Enable", 1, 0, 0xFFFFFFFFu},
    {u"MaxSize", 0x40000, 0x40000, 0xA00000},
    {u"MaxEntries", 3, 2, 100},
    {u"Severity", 3, 0, 6},
    {u"Options", 16, 0, 0xFFFFFFFFu},
};

// The setting of that name (exact spelling), or null.
const LogIniKey* FindLogIniKey(std::u16string_view name);
inline bool IsValidLogIniValue(const LogIniKey& key, DWORD value) {
  return value >= key.minValid && value <= key.maxValid;
}

// Reads the settings from both files. For each key, `apply` receives the value to use:
// the application's valid value; else (after an invalid one has been rewritten there as
// the default) the global file's valid value, or the default when the global file lacks
// the key or holds an invalid one that could be rewritten. A key whose invalid value
// could not be rewritten is not applied. Nothing is applied when neither file exists.
void ReadLogIniSettings(const std::u16string& appIni, const std::u16string& globalIni,
                        const std::function<void(const LogIniKey&, DWORD)>& apply);

// "LastLogIdx" of the application's file; 0 when the file or the key is missing.
DWORD ReadLastLogIndex(const std::u16string& appIni);
bool WriteLastLogIndex(const std::u16string& appIni, DWORD index);

// "<base>\Norvex\NXLOGS\" and the folders and files below it.
std::u16string LogRoot(std::u16string_view baseFolder);
// "<root><group>\<module>", or "<root><module>" without a group.
std::u16string LogFolder(std::u16string_view root, const char16_t* group, std::u16string_view module);
std::u16string AppIniPath(std::u16string_view logFolder);
std::u16string GlobalIniPath(std::u16string_view root);
// "<folder>\<module>[_<host>]<index, three digits or more>.log"
std::u16string LogFilePath(std::u16string_view logFolder, std::u16string_view module,
                           const char16_t* host, DWORD index);

}  // namespace ETWLogging::internal
