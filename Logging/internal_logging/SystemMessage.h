// The system's message text for a Win32 error code, as FormatMessageW gives it from the
// system message table (language neutral): the sentence followed by "\r\n".
#pragma once

#include <string>

#include "nxwin/types.h"

namespace Granite::internal {

// Copies the text for `code` into `buffer` of `size` characters (cut to fit, always
// terminated); returns the characters written without the terminator, 0 for a code the
// table does not hold (the buffer then holds an empty text).
DWORD SystemMessageText(DWORD code, LPWSTR buffer, DWORD size);

}  // namespace Granite::internal
