// Constructors of the two logger kinds that the process builder chooses between. Each
// returns a new, uninitialised logger, or null when that kind cannot be made (allocation
// failure, or a kind this build does not carry yet).
#pragma once

#include "LoggingIf.h"

namespace ETWLogging {

CLoggingIf* NewFileLogger();
CLoggingIf* NewEtwLogger();

}  // namespace ETWLogging
