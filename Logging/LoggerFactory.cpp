#include "LoggerFactory.h"

#include <new>

#include "CLogging.h"
#include "ETWLogging.h"

namespace ETWLogging {

// The rotating file logger.
CLoggingIf* NewFileLogger() { return new (std::nothrow) CLogging; }

// The default logger: a classic ETW provider.
CLoggingIf* NewEtwLogger() { return new (std::nothrow) CETWLogging; }

}  // namespace ETWLogging
