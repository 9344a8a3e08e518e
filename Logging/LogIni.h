// The file logger's "log.ini" files and folders.
//
//   <ProgramData>\Norvex\NXLOGS\log.ini                       for every application
//   <ProgramData>\Norvex\NXLOGS\<group>\<module>\log.ini      for one application; also
//                                                             holds "LastLogIdx"
//
// Settings live in section "Config" as obfuscated numbers (Granite::CObfuscatedIniReader):
// a plain "Severity=6" line is not honoured.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "nxwin/resolved_folder.h"
#include "nxwin/types.h"

namespace ETWLogging::internal {

constexpr const char16_t* kLogIniSection = u"Config";
constexpr const char16_t* kLogIniFileName = u"log.ini";
constexpr const char16_t* kLastLogIndexKey = u"LastLogIdx";

// A log.ini larger than this is not a settings file a person wrote: it is treated as
// absent (and never written), so that no record waits for a huge file to be read.
constexpr std::uint64_t kMaxLogIniBytes = 64 * 1024;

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

// "LastLogIdx" as the logger needs it for every record: the application's log.ini is read
// again only when one look at it shows that it changed (size, times or identity), so an
// edit by a person or a rotation by another process is seen by the next record, and an
// unchanged file costs no parsing. A file beyond kMaxLogIniBytes reads as absent, is not
// written, and the index the logger moved to is kept in memory for as long as the file
// stays as it is; the debugger output says so once per change of the file.
class LastLogIndexFile {
 public:
  // `folder` holds the log files and the application's log.ini at `appIni`.
  void Attach(nx::files::ResolvedFolder folder, std::u16string appIni);
  void Detach();
  DWORD Read();
  void Write(DWORD index);

 private:
  nx::files::ResolvedFolder folder_;
  std::u16string appIni_;
  bool known_ = false;                       // index_ is valid for stamp_
  std::optional<nx::files::FileStamp> stamp_;  // nothing: the file was missing
  DWORD index_ = 0;
};

// True when the stamp shows a file larger than kMaxLogIniBytes.
bool IsOversizedLogIni(const std::optional<nx::files::FileStamp>& stamp);
// Tells the debugger that the log.ini at `path` is ignored for its size.
void ReportOversizedLogIni(const std::u16string& path);

// "<base>\Norvex\NXLOGS\" and the folders and files below it.
std::u16string LogRoot(std::u16string_view baseFolder);
// "<root><group>\<module>", or "<root><module>" without a group.
std::u16string LogFolder(std::u16string_view root, const char16_t* group, std::u16string_view module);
std::u16string AppIniPath(std::u16string_view logFolder);
std::u16string GlobalIniPath(std::u16string_view root);
// "<module>[_<host>]<index, three digits or more>.log"
std::u16string LogFileName(std::u16string_view module, const char16_t* host, DWORD index);
// "<folder>\<module>[_<host>]<index, three digits or more>.log"
std::u16string LogFilePath(std::u16string_view logFolder, std::u16string_view module,
                           const char16_t* host, DWORD index);

}  // namespace ETWLogging::internal
