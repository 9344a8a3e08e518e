// The sessions this process writes to: one sink per session handle that an enable
// request handed out, with the open log file, the session's level, flags and size limit.
#pragma once

#include <filesystem>

#include "nxwin/etw.h"

namespace nx::etw::sinks {

// Opens a sink for an enable request of `session`; 0 when its log file cannot be opened.
TRACEHANDLE open(const SessionInfo& session, UCHAR level, ULONG flags);
// Closes the sink; events on its handle fail from then on.
void close(TRACEHANDLE handle);

}  // namespace nx::etw::sinks
