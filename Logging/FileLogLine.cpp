/*
 * Formats one line of the log file from a record's fields. Build returns nothing for an unknown
 * severity or a null text. Otherwise it reuses a cached head of date and severity while the second
 * and the severity match the previous call, and a cached executable field while the name is
 * unchanged. It then appends the process/thread, source and function fields that the options bits
 * select, followed by the text. BuildFileLogLine uses a fresh builder each time, so it keeps
 * nothing between calls.
 */
#include "FileLogLine.h"

#include <cstdarg>

#include "WideFormat.h"

namespace ETWLogging::internal {

namespace {

// Each bracketed field cuts its value to the field's width and right-aligns it there: the
// precision cuts, the width pads on the left.
constexpr const char16_t* kExecutableField = u"[%15.15s]$";
constexpr const char16_t* kFileField = u"[%20.20s:%5d]$";
constexpr const char16_t* kFunctionField = u"[%40.40s()]$";

void append(std::u16string& line, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  nx::format::vappend(line, format, args);
  va_end(args);
}

// The part of a path after its last backslash (still terminated: a tail of the path).
const char16_t* afterLastBackslash(const char16_t* path) {
  const std::size_t slash = std::u16string_view(path).rfind(u'\\');
  // Without a backslash the whole path is kept.
  return slash == std::u16string_view::npos ? path : path + slash + 1;
}

bool present(const char16_t* s) { return s && *s; }

}  // namespace

const char16_t* SeverityName(DWORD severity) {
  switch (severity) {
    case 1:
      return u"Normal";
    case 2:
      return u"Warning";
    case 3:
    // 6 shares the name of 3.
    case 6:
      return u"Information";
    case 4:
      return u"Error";
    case 5:
      return u"Critical";
    default:
      return nullptr;
  }
}

std::optional<std::u16string> BuildFileLogLine(const FileLogLineFields& fields) {
  return FileLogLineBuilder().Build(fields);
}

std::optional<std::u16string> FileLogLineBuilder::Build(const FileLogLineFields& f) {
  const char16_t* severityName = SeverityName(f.severity);
  if (!severityName || !f.text) return std::nullopt;

  const SYSTEMTIME& t = f.time;
  if (!m_hasHead || f.severity != m_headSeverity || t.wSecond != m_headTime.wSecond ||
      t.wMinute != m_headTime.wMinute || t.wHour != m_headTime.wHour || t.wDay != m_headTime.wDay ||
      t.wMonth != m_headTime.wMonth || t.wYear != m_headTime.wYear) {
    // The date text ("...%s$") and the severity ("%s -- (%s)$") in one go.
    const WORD hour12 = t.wHour == 0 ? 12 : (t.wHour > 12 ? t.wHour - 12 : t.wHour);
    m_head.clear();
    append(m_head, u"%02hu/%02hu/%hu %02hu:%02hu:%02hu %s$ -- (%s)$", t.wMonth, t.wDay, t.wYear, hour12,
           t.wMinute, t.wSecond, t.wHour < 12 ? u"AM" : u"PM", severityName);
    m_headTime = t;
    m_headSeverity = f.severity;
    m_hasHead = true;
  }
  std::u16string line;
  // 96 is only a size hint for the bracketed fields; the line grows past it when needed.
  line.reserve(m_head.size() + 96 + std::char_traits<char16_t>::length(f.text));
  line += m_head;

  if (f.options & kOptionExecutable) {
    const std::u16string_view executable = f.executable ? f.executable : u"";
    if (m_executableField.empty() || executable != m_executable) {
      m_executable = executable;
      // The field starts with its separating space, so an empty executable name still adds " ".
      m_executableField = u" ";
      if (!executable.empty()) append(m_executableField, kExecutableField, f.executable);
    }
    line += m_executableField;
  }
  if (f.options & kOptionProcessThread) {
    line += u' ';
    append(line, u"[PID:%5lu TID:%5lu]$", f.processId, f.threadId);
  }
  if (f.options & kOptionSourceLine) {
    // The space is added even when the file is null or empty and its field is left out.
    line += u' ';
    const char16_t* file = f.file ? afterLastBackslash(f.file) : nullptr;
    if (present(file)) append(line, kFileField, file, static_cast<int>(f.line));
  }
  if (f.options & kOptionFunction) {
    line += u' ';
    if (present(f.function)) append(line, kFunctionField, f.function);
  }
  line += u' ';
  line += f.text;
  // The line is never empty here, because the head always precedes it; text that already ends in
  // '\n' gets nothing more.
  if (line.back() != u'\n') line += u"\r\n";
  return line;
}

}  // namespace ETWLogging::internal
