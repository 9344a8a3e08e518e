// The layout of one line of the rotating log file:
//
//   <date>$ -- (<severity>)$ [<executable>]$ [PID:<pid> TID:<tid>]$ [<file>:<line>]$ [<function>()]$ <text>\r\n
//
// The date is "MM/DD/YYYY hh:mm:ss AM" on a 12-hour clock in local time. The bracketed
// fields appear as the Options bits select them, each right-aligned in a fixed width
// (longer values are cut); "\r\n" is added unless the text ends with a line feed.
#pragma once

#include <optional>
#include <string>

#include "nxwin/files.h"
#include "nxwin/types.h"

namespace ETWLogging::internal {

// Options bits of the file logger.
constexpr DWORD kOptionDebugOutput = 1;
constexpr DWORD kOptionProcessThread = 4;
constexpr DWORD kOptionSourceLine = 8;
constexpr DWORD kOptionExecutable = 16;
constexpr DWORD kOptionFunction = 32;

struct FileLogLineFields {
  SYSTEMTIME time{};
  DWORD severity = 0;
  DWORD options = 0;
  const char16_t* executable = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  const char16_t* file = nullptr;
  DWORD line = 0;
  const char16_t* function = nullptr;
  const char16_t* text = nullptr;
};

// The name a severity carries in the file: "Normal", "Warning", "Information", "Error",
// "Critical", and "Information" for 6; null outside 1..6.
const char16_t* SeverityName(DWORD severity);

// The whole line; nothing when the severity is outside 1..6 or there is no text.
std::optional<std::u16string> BuildFileLogLine(const FileLogLineFields& fields);

// Builds the lines of one logger, keeping the pieces that repeat from record to record:
// the date and severity change at most once a second, the executable field not at all.
// Lines are the same as BuildFileLogLine's.
class FileLogLineBuilder {
 public:
  std::optional<std::u16string> Build(const FileLogLineFields& fields);

 private:
  bool m_hasHead = false;
  SYSTEMTIME m_headTime{};
  DWORD m_headSeverity = 0;
  std::u16string m_head;  // "<date>$ -- (<severity>)$"
  std::u16string m_executable;
  std::u16string m_executableField;  // " [<executable>]$"
};

}  // namespace ETWLogging::internal
