#include "FileLogLine.h"

#include "WideFormat.h"

namespace ETWLogging::internal {

namespace {

constexpr std::size_t kExecutableWidth = 15;
constexpr std::size_t kFileWidth = 20;
constexpr std::size_t kFunctionWidth = 40;

// The value cut to `width` characters and right-aligned in `width` columns.
std::u16string fitted(std::u16string_view value, std::size_t width) {
  const std::u16string cut(value.substr(0, width));
  const std::u16string pattern = nx::format::format(u"%%%lus", static_cast<DWORD>(width));
  return nx::format::format(pattern.c_str(), cut.c_str());
}

std::u16string_view afterLastBackslash(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string_view view(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view{}; }

}  // namespace

const char16_t* SeverityName(DWORD severity) {
  switch (severity) {
    case 1:
      return u"Normal";
    case 2:
      return u"Warning";
    case 3:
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

std::optional<std::u16string> BuildFileLogLine(const FileLogLineFields& f) {
  const char16_t* severityName = SeverityName(f.severity);
  if (!severityName || !f.text) return std::nullopt;

  const SYSTEMTIME& t = f.time;
  const WORD hour12 = t.wHour == 0 ? 12 : (t.wHour > 12 ? t.wHour - 12 : t.wHour);
  const std::u16string date =
      nx::format::format(u"%02hu/%02hu/%hu %02hu:%02hu:%02hu %s$", t.wMonth, t.wDay, t.wYear, hour12,
                         t.wMinute, t.wSecond, t.wHour < 12 ? u"AM" : u"PM");
  std::u16string line = nx::format::format(u"%s -- (%s)$", date.c_str(), severityName);

  if (f.options & kOptionExecutable) {
    line += u' ';
    if (!view(f.executable).empty())
      line += nx::format::format(u"[%s]$", fitted(view(f.executable), kExecutableWidth).c_str());
  }
  if (f.options & kOptionProcessThread) {
    line += u' ';
    line += nx::format::format(u"[PID:%5lu TID:%5lu]$", f.processId, f.threadId);
  }
  if (f.options & kOptionSourceLine) {
    line += u' ';
    const std::u16string_view file = afterLastBackslash(view(f.file));
    if (!file.empty())
      line += nx::format::format(u"[%s:%5d]$", fitted(file, kFileWidth).c_str(), static_cast<int>(f.line));
  }
  if (f.options & kOptionFunction) {
    line += u' ';
    if (!view(f.function).empty())
      line += nx::format::format(u"[%s()]$", fitted(view(f.function), kFunctionWidth).c_str());
  }
  line += u' ';
  line += f.text;
  if (line.back() != u'\n') line += u"\r\n";
  return line;
}

}  // namespace ETWLogging::internal
