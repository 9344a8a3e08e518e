// Locale identifier to locale name ("en-US" for 1033) through the system's LCIDToLocaleName,
// looked up at run time because older systems do not export it.
#pragma once

#include "OpResult.h"
#include "nxwin/types.h"

// {true, name exactly as the system spells it, 0}; {false, "", 7} when kernel32 cannot be
// loaded, lacks LCIDToLocaleName, or cannot name the LCID. Each failure is logged.
OpTextResult ConvertLCIDtoLocale(LCID lcid);
