// Debugger output (kernel32): dropped unless the machine has a listener configured, that is
// unless the file debug-output.log exists in the machine directory.
#pragma once

#include "nxwin/types.h"

void OutputDebugStringW(LPCWSTR text);
// Narrow text is in the machine's ANSI code page.
void OutputDebugStringA(LPCSTR text);
