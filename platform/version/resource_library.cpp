// The suite's resource library stand-in: RtMUIGetMappedLocale answers the UI locale that
// the machine's OS profile records.
#include "nxwin/locale.h"
#include "nxwin/machine.h"

LCID RtMUIGetMappedLocale() { return nx::machine::profile().uiLocale; }
