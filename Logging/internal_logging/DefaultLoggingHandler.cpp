/*
 * Writes each non-zero-level foundation message as one "file(line): [LEVEL]: [function]: text"
 * line to the debugger output; its single instance lives at namespace scope and Instance returns
 * it.
 */
#include "DefaultLoggingHandler.h"

#include "WideFormat.h"
#include "nxwin/debug.h"

namespace Granite {

namespace {
CDefaultLoggingHandler g_defaultHandler;
}

void CDefaultLoggingHandler::Log(DWORD level, LPCWSTR file, LPCWSTR function, DWORD line,
                                 LPCWSTR text) {
  if (level == 0) return;
  const char16_t* format = level == kGraniteLevelInfo    ? u"%s(%d): [INFO]: [%s]: %s\n"
                           : level == kGraniteLevelError ? u"%s(%d): [ERROR]: [%s]: %s\n"
                                                         : u"%s(%d): [UNKNOWN]: [%s]: %s\n";
  const std::u16string message = nx::format::format(format, file, int(line), function, text);
  OutputDebugStringW(message.c_str());
}

CDefaultLoggingHandler& CDefaultLoggingHandler::Instance() { return g_defaultHandler; }

}  // namespace Granite
