/*
 * Builds one application's log paths from the ProgramData folder through the logger's own path
 * functions. It also reads the target options shared by the logging and logs commands into a
 * LogTarget. Every path method recomputes from ProgramData on each call.
 */
#include "logging_target.h"

#include "LogIni.h"
#include "nxwin/known_folders.h"
#include "nxwin/text.h"

namespace nx::tools {

namespace {

std::u16string programData() {
  PWSTR path = nullptr;
  // The fixed folder is used when the known-folder lookup fails; CoTaskMemFree accepts the null
  // pointer left in that case.
  std::u16string folder = u"C:\\ProgramData";
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, &path)) && path)
    folder = path;
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::u16string LogTarget::root() const { return ETWLogging::internal::LogRoot(programData()); }

std::u16string LogTarget::folder() const {
  return ETWLogging::internal::LogFolder(root(), group.empty() ? nullptr : group.c_str(), module);
}

std::u16string LogTarget::appIni() const { return ETWLogging::internal::AppIniPath(folder()); }

std::u16string LogTarget::globalIni() const { return ETWLogging::internal::GlobalIniPath(root()); }

std::u16string LogTarget::logFile(unsigned index) const {
  return ETWLogging::internal::LogFilePath(folder(), module, host ? host->c_str() : nullptr, index);
}

bool takeTargetOption(const std::vector<std::string>& args, std::size_t& i, LogTarget& target,
                      std::string& error) {
  static const char* const kOptions[] = {"--group", "--module", "--host"};
  const std::string& a = args[i];
  for (const char* option : kOptions) {
    const std::string name = option;
    std::string value;
    if (a == name) {
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return true;
      }
      value = args[++i];
    } else if (a.starts_with(name + "=")) {
      value = a.substr(name.size() + 1);
    } else {
      continue;
    }
    // Only --group may be empty, as in --group=. For the two-argument form i is left on the value,
    // so the caller's loop moves past it. A true result with error set means the option was
    // recognised but unusable.
    if (value.empty() && name != "--group") {
      error = "option " + name + " needs a non-empty value";
      return true;
    }
    const std::u16string wide = nx::text::fromUtf8(value);
    if (name == "--group")
      target.group = wide;  // empty: no group folder
    else if (name == "--module")
      target.module = wide;
    else
      target.host = wide;
    return true;
  }
  return false;
}

}  // namespace nx::tools
