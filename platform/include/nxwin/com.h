// The small COM runtime: per-thread initialisation, GUID text, BSTR. Class creation,
// VARIANT and SAFEARRAY arrive with the parts of the tool that use them.
#pragma once

#include "nxwin/types.h"

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// S_OK for the first call on a thread, S_FALSE for later ones; each success needs a
// matching CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

namespace nx::com {
// True while the calling thread has COM initialised (for CoCreateInstance and friends,
// which answer CO_E_NOTINITIALIZED otherwise).
bool isInitialized();
}  // namespace nx::com

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (upper-case hex); returns the characters
// written with the terminator, 0 when the buffer is shorter than 39.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size);
// Accepts the braced form only; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid);

// Debugger output: dropped unless the machine has a listener configured.
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
