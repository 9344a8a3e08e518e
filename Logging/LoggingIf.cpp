/*
 * Gives every logger the five fixed-severity entry points. Each formats its variable arguments
 * into a stack buffer and passes the finished text to the logger's own LogText.
 */
#include "LoggingIf.h"

#include "WideFormat.h"

namespace ETWLogging {

DWORD CLoggingIf::LogTextFormatted(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line,
                                   LPCWSTR format, va_list args) {
  char16_t buffer[kFixedSeverityBufferChars];
  nx::format::vformatTo(buffer, kFixedSeverityBufferChars, format, args);
  // Severity moves from first to fourth argument here, matching LogText's order.
  return LogText(file, function, line, severity, buffer);
}

// Expands to one variadic definition per severity. The arguments are ended with va_end before
// LogText's result is returned.
#define NX_FIXED_SEVERITY_ENTRY(name, severity)                                               \
  DWORD CLoggingIf::name(LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...) {   \
    va_list args;                                                                             \
    va_start(args, format);                                                                   \
    const DWORD result = LogTextFormatted(severity, file, function, line, format, args);      \
    va_end(args);                                                                             \
    return result;                                                                            \
  }

// Each line defines one entry point with its fixed severity.
NX_FIXED_SEVERITY_ENTRY(LogNormal, LOG_NORMAL)
NX_FIXED_SEVERITY_ENTRY(LogError, LOG_ERROR)
NX_FIXED_SEVERITY_ENTRY(LogWarning, LOG_WARNING)
NX_FIXED_SEVERITY_ENTRY(LogCritical, LOG_CRITICAL)
NX_FIXED_SEVERITY_ENTRY(LogInformation, LOG_INFORMATION)

#undef NX_FIXED_SEVERITY_ENTRY

}  // namespace ETWLogging
