// The exit-time teardown of the process-wide logging, and the one place that knows its three
// pieces together: the log stream, the process logger (holder and builder) and the bridge
// that carries the foundation library's messages into the logger. Keeping the order here
// spares the pieces from including each other only to order their destruction.
#include <cstdlib>

#include "GraniteLogHandler.h"
#include "LogStream.h"
#include "ProcessLogger.h"

namespace ETWLogging {

namespace internal {

Granite::ILoggingHandler& ProcessLoggerBridge() { return CGraniteLogHandler::Instance(); }

}  // namespace internal

namespace {

// Registered at static initialisation. The exit list runs in reverse: the stream goes
// first (no record is written after it), then the holder (unregistering the bridge, then
// destroying the logger), then the builder. The bridge itself is a function-local static
// built after these registrations, so its destructor runs before all three.
struct ExitRoutines {
  ExitRoutines() {
    std::atexit(&internal::DestroyProcessLogBuilder);
    std::atexit(&internal::DestroyProcessLoggerHolder);
    std::atexit(&internal::TearDownLogStream);
  }
} g_exitRoutines;

}  // namespace

}  // namespace ETWLogging
