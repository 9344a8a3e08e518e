// The time-outs a WinInet handle falls back to when neither it nor a parent sets one.
#pragma once

#include "nxwin/types.h"

namespace nx::net {

// WinInet's defaults (connect 60 s, send and receive 30 s), unless the machine's user settings
// under HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings name others in
// milliseconds ("ConnectTimeout", "SendTimeout", "ReceiveTimeout", REG_DWORD, not 0), as an
// administrator tunes them on Windows. `option` is an INTERNET_OPTION_*_TIMEOUT.
DWORD defaultTimeout(DWORD option);

}  // namespace nx::net
