// The suite's resource library ("NxRtMui.dll") as the tool calls it: the library is looked
// up by file name and asked, through its export, which locale the suite's interface uses.
#pragma once

#include "nxwin/types.h"

constexpr const char16_t* NXRTMUI_MODULE_NAME = u"NxRtMui.dll";
constexpr const char* NXRTMUI_EXPORT_NAME = "RtMUIGetMappedLocale";
using PFN_RtMUIGetMappedLocale = LCID (*)();
