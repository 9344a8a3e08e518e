#include "LoggerFactory.h"

#include <new>

#include "CLogging.h"

namespace ETWLogging {

// The rotating file logger.
CLoggingIf* NewFileLogger() { return new (std::nothrow) CLogging; }

// The ETW logger is not part of this build yet: the builder fails and records are dropped.
CLoggingIf* NewEtwLogger() { return nullptr; }

}  // namespace ETWLogging
