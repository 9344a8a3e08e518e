// What the switch's records share: they carry the rollback class's function names and its
// source file, as the rest of the run's records do.
#pragma once

#include <string>

#include "LogRecord.h"
#include "nxwin/types.h"

namespace nx::actions {

inline constexpr const char16_t* kLogFile = u"NxOCRollBack";

// Each UTF-16 unit as one narrow character of its low 8 bits.
inline void appendLowBytes(ETWLogging::LogRecord& record, const std::u16string& value) {
  for (char16_t c : value) record << static_cast<char>(c & 0xFF);
}

// A printf-style record straight to the process logger, written only when the logger
// passes `severity`.
void logFormatted(DWORD severity, DWORD line, const char16_t* function, const char16_t* format, ...);

}  // namespace nx::actions
