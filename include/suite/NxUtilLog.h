// A printf-style record straight to the process logger, written only when the logger
// passes the record's severity. Used where the tool reports outside the log stream.
#pragma once

#include "nxwin/types.h"

// Fetches the process logger with the five process-wide logging parameters; writes `text`
// through LogFormatted when there is a logger and it passes `severity`.
void LogFormattedIfEnabled(DWORD severity, DWORD line, LPCWSTR function, LPCWSTR file,
                           LPCWSTR text);
