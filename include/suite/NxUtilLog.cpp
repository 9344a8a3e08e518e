#include "NxUtilLog.h"

#include "ProcessLogger.h"

void LogFormattedIfEnabled(DWORD severity, DWORD line, LPCWSTR function, LPCWSTR file,
                           LPCWSTR text) {
  using namespace ETWLogging;
  LoggerHolder* holder = GetProcessLogger(sessionName, group, module, host, mechanism);
  if (holder == nullptr || holder->logger == nullptr) return;
  if (!holder->logger->IsSeverityEnabled(severity)) return;
  // The text goes in as an argument so that a '%' in it is never read as a conversion.
  LogFormatted(holder, severity, file, function, line, u"%s", text);
}
