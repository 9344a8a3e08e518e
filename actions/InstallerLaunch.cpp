// Running the installer and waiting for it.
#include "ActionLog.h"
#include "OneClick.h"
#include "nxwin/errors.h"
#include "nxwin/process.h"
#include "nxwin/sync.h"

using ETWLogging::LogRecord;
using nx::actions::kLogFile;

namespace {

constexpr DWORD kPathMissing = 6;
constexpr DWORD kNotStarted = 11;

// A quote inside the quoted INF path would end the quoting and hand the rest of the path
// to the installer as further arguments. Escaped as Windows programs read it (the
// backslashes before it doubled, then \"), the path arrives whole. Paths without quotes
// are copied unchanged.
void appendQuotedPart(std::u16string& line, std::u16string_view text) {
  std::size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'"') {
      line.append(backslashes + 1, u'\\');
      backslashes = 0;
    } else {
      backslashes = c == u'\\' ? backslashes + 1 : 0;
    }
    line.push_back(c);
  }
}

}  // namespace

namespace nx::actions {

std::u16string installerCommandLine(std::u16string_view installerPath, std::u16string_view infFolder,
                                    std::u16string_view infName) {
  std::u16string line;
  if (!installerPath.empty() && installerPath.front() == u'"') {
    line.append(installerPath);
  } else {
    line.push_back(u'"');
    line.append(installerPath);
    line.push_back(u'"');
  }
  line.append(u" \"");
  appendQuotedPart(line, infFolder);
  line.push_back(u'\\');
  appendQuotedPart(line, infName);
  // Backslashes right before the closing quote would escape it.
  std::size_t trailing = 0;
  while (trailing < infName.size() && infName[infName.size() - 1 - trailing] == u'\\') ++trailing;
  line.append(trailing, u'\\');
  line.append(u"\" /install /DoNotDeleteSetupFiles");
  if (line.size() >= kCommandLineChars) return {};
  return line;
}

}  // namespace nx::actions

void LaunchNxInst(OpResult& result, const char16_t* infName, const char16_t* installerPath,
                  const char16_t* infFolder) {
  constexpr const char16_t* kFunction = u"CNxOCRollback::LaunchNxInst";
  if (infName == nullptr || installerPath == nullptr || infFolder == nullptr) {
    result.succeeded = false;
    result.errorCode = kPathMissing;
    return;
  }
  std::u16string commandLine = nx::actions::installerCommandLine(installerPath, infFolder, infName);
  if (commandLine.empty()) {
    // A line that does not fit its buffer is treated like a path that is not there.
    result.succeeded = false;
    result.errorCode = kPathMissing;
    return;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  LogRecord(ETWLogging::LOG_INFORMATION, 859, kFunction, kLogFile)
      << u"Creating Process: " << commandLine;
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    const DWORD error = GetLastError();
    LogRecord(ETWLogging::LOG_ERROR, 870, kFunction, kLogFile) << u"CreateProcess Failed. Error: " << error;
    result.succeeded = false;
    result.errorCode = kNotStarted;
    return;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  LogRecord(ETWLogging::LOG_NORMAL, 875, kFunction, kLogFile) << u"NxInst Process executed and returned";
  result = OpResult{true, true, 0};
}
