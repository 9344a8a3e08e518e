// The foundation library's own logger: one process-wide handler slot and a printf-style
// entry point that hands each message to the handler in the slot (the debugger-output
// default handler when nothing else is registered).
#pragma once

#include "LoggingHandler.h"

namespace Granite {

class CLogger {
 public:
  // 0; 87 for a null handler; 5023 when another handler (not the default) holds the slot.
  static DWORD RegisterHandler(ILoggingHandler* handler);
  // 0; 87 for a null handler; 5023 when the slot is empty or holds another handler.
  static DWORD UnregisterHandler(ILoggingHandler* handler);

  // Formats the message (Windows wide-printf rules) and delivers it to the slot's handler.
  static void Log(DWORD level, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...);

  // The handler now in the slot, or null.
  static ILoggingHandler* RegisteredHandler();
};

namespace testing {
// Test-only: empties the handler slot.
void ResetHandlerSlotForTesting();
}  // namespace testing

}  // namespace Granite
