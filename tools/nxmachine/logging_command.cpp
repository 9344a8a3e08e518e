#include "logging_command.h"

#include <charconv>
#include <ostream>

#include "IniReader.h"
#include "LogIni.h"
#include "RegKeyObfuscated.h"
#include "logging_target.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/registry.h"
#include "nxwin/text.h"

namespace nx::tools {

namespace {

using ETWLogging::internal::FindLogIniKey;
using ETWLogging::internal::kLogIniSection;
using ETWLogging::internal::LogIniKey;

constexpr const char16_t* kLoggingKey = u"SOFTWARE\\Norvex\\Logging";
constexpr const char16_t* kMechanismValue = u"Logging Mechanism";

struct Setting {
  const LogIniKey* key;
  DWORD value;
};

void printHelp(std::ostream& os) {
  os << "Usage: nxmachine logging [file|etw] [--global] [--group NAME] [--module NAME] [KEY=VALUE...]\n"
        "Selects the logging mechanism and writes the file logger's settings.\n\n"
        "  file | etw        write \"Logging Mechanism\" (1 or 0) under HKLM\\SOFTWARE\\Norvex\\Logging\n"
        "  KEY=VALUE         a setting of the application's log.ini, in its obfuscated form:\n"
        "                      Enable      0 or any other number (on)\n"
        "                      MaxSize     262144..10485760 bytes per file\n"
        "                      MaxEntries  2..100 files in the rotation\n"
        "                      Severity    0..6, records below it are dropped\n"
        "                      Options     bits: 1 debugger, 4 process/thread, 8 source line,\n"
        "                                  16 executable, 32 function\n"
        "  --global          write the settings into the log.ini shared by all applications\n"
        "  --group, --module the application (default VaDirEzaveRev, nxocrollback)\n\n"
        "Without a mechanism or settings, shows the current ones.\n";
}

// from_chars takes only decimal digits into a DWORD, so a sign, spaces, trailing text or a number
// above 4294967295 fails; e.g. "262144" passes, while "256k" and "+5" do not.
bool parseNumber(const std::string& text, DWORD& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  return ec == std::errc() && ptr == end && !text.empty();
}

// "KEY=VALUE" with a known key (any case) and a value in its valid range.
bool parseSetting(const std::string& arg, Setting& setting, std::string& error) {
  const auto eq = arg.find('=');
  // Without '=' the whole argument is taken as the name. The loop does not stop at a match, so the
  // last table entry equal ignoring case is used.
  const std::u16string name = nx::text::fromUtf8(arg.substr(0, eq));
  setting.key = nullptr;
  for (const auto& key : ETWLogging::internal::kLogIniKeys)
    if (nx::text::equalsIgnoreCase(name, key.name)) setting.key = &key;
  if (!setting.key) {
    error = "unknown setting '" + arg.substr(0, eq) + "' (Enable, MaxSize, MaxEntries, Severity, Options)";
    return false;
  }
  const std::string text = arg.substr(eq + 1);
  if (!parseNumber(text, setting.value)) {
    error = "the value of " + nx::text::toUtf8(setting.key->name) + " must be a decimal number, not '" + text + "'";
    return false;
  }
  // The range comes from the key's own limits, and the error message quotes its
  // minValid..maxValid.
  if (!ETWLogging::internal::IsValidLogIniValue(*setting.key, setting.value)) {
    error = nx::text::toUtf8(setting.key->name) + " must lie in " + std::to_string(setting.key->minValid) +
            ".." + std::to_string(setting.key->maxValid);
    return false;
  }
  return true;
}

LONG writeMechanism(DWORD mechanism) {
  Granite::CObfuscatedRegKey key;
  const LONG created = key.Create(HKEY_LOCAL_MACHINE, kLoggingKey);
  if (created != ERROR_SUCCESS) return created;
  return key.SetDWORDValue(kMechanismValue, mechanism);
}

void showMechanism(std::ostream& os) {
  Granite::CObfuscatedRegKey key;
  DWORD value = 0;
  // A missing key or a missing value counts as not set and is shown as etw. A stored 1 is shown as
  // file and any other number as etw, which matches the 1 and 0 that runLogging writes.
  const bool set = key.Open(HKEY_LOCAL_MACHINE, kLoggingKey, KEY_READ) == ERROR_SUCCESS &&
                   key.QueryDWORDValue(kMechanismValue, value) == ERROR_SUCCESS;
  os << "Logging Mechanism: ";
  if (!set)
    os << "not set (etw)\n";
  else
    os << value << (value == 1 ? " (file)\n" : " (etw)\n");
}

void showSettings(std::ostream& os, const char* title, const std::u16string& ini) {
  Granite::CObfuscatedIniReader reader;
  const bool loaded = reader.Load(ini.c_str());
  os << title << " " << nx::text::toUtf8(ini) << (loaded ? "\n" : " (missing)\n");
  if (!loaded) return;
  // Only keys present in the file are printed. Values are shown as DWORD, so a negative number
  // stored there prints as a large unsigned one.
  for (const auto& key : ETWLogging::internal::kLogIniKeys) {
    LONG value = 0;
    if (reader.GetIntValue(kLogIniSection, key.name, value))
      os << "  " << nx::text::toUtf8(key.name) << "=" << static_cast<DWORD>(value) << "\n";
  }
  LONG index = 0;
  if (reader.GetIntValue(kLogIniSection, ETWLogging::internal::kLastLogIndexKey, index))
    os << "  LastLogIdx=" << static_cast<DWORD>(index) << "\n";
}

bool writeSettings(const std::vector<Setting>& settings, const std::u16string& ini, std::string& error) {
  // The folder is everything before the last backslash; a folder that already exists counts as
  // success.
  const std::u16string folder = ini.substr(0, ini.rfind(u'\\'));
  const int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (created != static_cast<int>(ERROR_SUCCESS) && created != static_cast<int>(ERROR_ALREADY_EXISTS)) {
    error = "cannot create the folder " + nx::text::toUtf8(folder) + " (error " + std::to_string(created) + ")";
    return false;
  }
  Granite::CObfuscatedIniReader writer;
  // The load result is ignored, so writing goes ahead when the file does not exist yet. Settings
  // are written one by one, and the first failure stops the rest while earlier ones stay written.
  writer.Load(ini.c_str());
  for (const auto& s : settings) {
    if (!writer.WriteIntValue(kLogIniSection, s.key->name, static_cast<LONG>(s.value))) {
      error = "cannot write " + nx::text::toUtf8(s.key->name) + " into " + nx::text::toUtf8(ini) +
              " (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

int runLogging(const std::vector<std::string>& args, CommandIo& io) {
  LogTarget target;
  std::optional<DWORD> mechanism;
  bool global = false;
  std::vector<Setting> settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (a == "--help" || a == "-h") {
      printHelp(io.out);
      return 0;
    }
    // Target options are tried first, so --group, --module and --host and their values are
    // consumed here. A true result with error set means a value was missing.
    if (takeTargetOption(args, i, target, error)) {
      if (!error.empty()) {
        io.err << "nxmachine logging: " << error << "\n";
        return 1;
      }
    } else if (a == "--global") {
      global = true;
    } else if ((a == "file" || a == "etw") && !mechanism) {
      mechanism = a == "file" ? 1 : 0;
    } else if (a.find('=') != std::string::npos && !a.starts_with("-")) {
      Setting s{};
      if (!parseSetting(a, s, error)) {
        io.err << "nxmachine logging: " << error << "\n";
        return 1;
      }
      settings.push_back(s);
    } else {
      io.err << "nxmachine logging: unexpected argument '" << a << "'\n";
      printHelp(io.err);
      return 1;
    }
  }

  // The mechanism is written before the settings, so a failing settings write leaves the new
  // mechanism in place.
  if (mechanism) {
    const LONG result = writeMechanism(*mechanism);
    if (result != ERROR_SUCCESS) {
      io.err << "nxmachine logging: cannot write \"Logging Mechanism\" (error " << result << ")\n";
      return 1;
    }
    io.out << "Logging Mechanism set to " << *mechanism << (*mechanism == 1 ? " (file)\n" : " (etw)\n");
  }
  if (!settings.empty()) {
    // --global only chooses the file the settings go to. Without settings it has no effect, and
    // both files are shown.
    const std::u16string ini = global ? target.globalIni() : target.appIni();
    std::string error;
    if (!writeSettings(settings, ini, error)) {
      io.err << "nxmachine logging: " << error << "\n";
      return 1;
    }
    io.out << "Wrote " << settings.size() << (settings.size() == 1 ? " setting" : " settings") << " into "
           << nx::text::toUtf8(ini) << "\n";
  }
  if (!mechanism && settings.empty()) {
    showMechanism(io.out);
    showSettings(io.out, "Application settings", target.appIni());
    showSettings(io.out, "Global settings", target.globalIni());
  }
  return 0;
}

}  // namespace nx::tools
