// A receiver of the foundation library's log messages.
#pragma once

#include "nxwin/types.h"

namespace Granite {

// Foundation message levels: 1 information, 2 error; 0 and other values are accepted.
constexpr DWORD kGraniteLevelInfo = 1;
constexpr DWORD kGraniteLevelError = 2;

class ILoggingHandler {
 public:
  virtual void Log(DWORD level, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR text) = 0;
  virtual ~ILoggingHandler() = default;
};

}  // namespace Granite
