/*
 * Formats a printf-style message into text here and passes it, with kLogFile as the source name,
 * to LogFormattedIfEnabled.
 */
#include "ActionLog.h"

#include <cstdarg>

#include "NxUtilLog.h"
#include "WideFormat.h"

namespace nx::actions {

void logFormatted(DWORD severity, DWORD line, const char16_t* function, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = nx::format::vformat(format, args);
  va_end(args);
  LogFormattedIfEnabled(severity, line, function, kLogFile, text.c_str());
}

}  // namespace nx::actions
