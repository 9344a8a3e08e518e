// The logging mechanism that the registry selects: "Logging Mechanism" under
// HKLM\SOFTWARE\Norvex\Logging, stored in the obfuscated format.
#pragma once

#include "nxwin/types.h"

namespace Granite {
class CRegKey;
}

namespace ETWLogging {

constexpr DWORD kMechanismEtw = 0;
constexpr DWORD kMechanismFile = 1;

// True when the file logger is selected: the value reads as 1, from `source` when given,
// else from the logging key, or the read fails because another process keeps the registry
// locked (ERROR_LOCK_VIOLATION). A key that does not open, a missing or unreadable value
// and any other number select the ETW logger.
bool RegistrySelectsFileLogger(Granite::CRegKey* source);

}  // namespace ETWLogging
