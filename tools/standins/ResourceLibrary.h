// The suite's resource library stand-in. A machine provides "NxRtMui.dll" wherever its file
// exists (the suite's install folder); its export answers the UI locale that the machine's
// OS profile records. Programs that load the library register the stand-in at start.
#pragma once

#include "nxwin/types.h"

namespace nx::standins {

LCID RtMUIGetMappedLocale();

// Makes NxRtMui.dll loadable through LoadLibraryW with RtMUIGetMappedLocale as its export.
void registerResourceLibrary();

}  // namespace nx::standins
