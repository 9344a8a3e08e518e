// The bridge that carries the foundation library's messages into the process logger.
// GetProcessLogger registers it right after building the logger.
#pragma once

#include "LoggingHandler.h"

namespace ETWLogging {

class CGraniteLogHandler : public Granite::ILoggingHandler {
 public:
  // Levels 0 and 1 become Normal, 2 Error, anything else Warning. Does nothing before the
  // process logger exists (the bridge never creates it).
  void Log(DWORD level, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR text) override;
  // Takes the handler out of the process logger's holder and unregisters it.
  ~CGraniteLogHandler() override;

  // The process's one instance, created on first use.
  static CGraniteLogHandler& Instance();
};

}  // namespace ETWLogging
