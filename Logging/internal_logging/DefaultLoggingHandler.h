// The foundation library's fallback handler: writes each message to the debugger output.
#pragma once

#include "LoggingHandler.h"

namespace Granite {

class CDefaultLoggingHandler : public ILoggingHandler {
 public:
  // "file(line): [INFO]: [function]: text\n" ([ERROR] for level 2, [UNKNOWN] for other
  // non-zero levels); level 0 produces nothing.
  void Log(DWORD level, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR text) override;

  // The process's one instance, constructed at static initialisation.
  static CDefaultLoggingHandler& Instance();
};

}  // namespace Granite
