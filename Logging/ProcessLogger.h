// The process-wide logger: built once per process by the process builder from the five
// process-wide logging parameters, and torn down at exit.
#pragma once

#include "LoggingIf.h"

namespace Granite {
class ILoggingHandler;
}

namespace ETWLogging {

// The process-wide logging parameters, passed to every creation request of the process
// logger. The entry point assigns them before its first log call.
extern LPCWSTR sessionName;  // null: the ETW logger's default session
extern LPCWSTR group;        // initially "_no_group"
extern HMODULE module;       // initially the program's own module
extern LPCWSTR host;         // initially "_no_host"
extern DWORD mechanism;      // 1 forces the file logger

struct LoggerHolder {
  CLoggingIf* logger = nullptr;                 // owned; null when no logger could be built
  Granite::ILoggingHandler* handler = nullptr;  // the registered foundation bridge, or null
};

// The process's holder, built on the first call; later arguments are ignored. Null only
// when the holder could not be allocated. An exception during the build reaches the
// caller, and the next call tries again.
LoggerHolder* GetProcessLogger(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
                               DWORD mechanism);
// The holder if it has been built, without building it.
LoggerHolder* PeekProcessLogger();

// Writes a printf-style message (Windows wide-printf rules) through the holder's logger.
// 0 or an error code (1627 when there is no logger).
DWORD LogFormatted(LoggerHolder* holder, DWORD severity, LPCWSTR file, LPCWSTR function,
                   DWORD line, LPCWSTR format, ...);

// The process logger's threshold test; false when there is no logger.
bool IsLogSeverityEnabled(DWORD severity);

// The process builder, created as a CDefaultLogBuilder on first use.
CLogBuilderIf* GetProcessLogBuilder();

namespace internal {
// The foundation bridge that GetProcessLogger registers right after building the logger.
// Defined with the exit-time teardown (ProcessLoggingTeardown.cpp), the one place that
// knows the stream, the process logger and the bridge together.
Granite::ILoggingHandler& ProcessLoggerBridge();
// Exit-time teardown of the holder: unregisters its handler, then destroys its logger.
void DestroyProcessLoggerHolder();
// Exit-time teardown of the process builder.
void DestroyProcessLogBuilder();
}  // namespace internal

namespace testing {
// Test-only: destroys the holder (unregistering its handler, destroying its logger) and the
// process builder, and re-arms the one-time guard, so the next call builds anew.
void ResetProcessLoggerForTesting();
// Test-only: installs `builder` (owned) as the process builder; null restores the default.
void SetProcessLogBuilderForTesting(CLogBuilderIf* builder);
}  // namespace testing

}  // namespace ETWLogging
