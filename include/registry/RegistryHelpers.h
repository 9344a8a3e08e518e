// Typed access to the registry for the rest of the tool: read one value, write one
// REG_DWORD under HKEY_LOCAL_MACHINE. Both take wide names and talk to the ANSI registry
// API, can pick the 32-bit or 64-bit registry view, and can work with values kept in the
// protected "NXRG" record format (ProtectedRecord.h).
//
// Every failure is returned as a Win32 code; nothing is logged here. Besides the codes of
// the registry and code-page calls (ERROR_INSUFFICIENT_BUFFER is reported as
// ERROR_MORE_DATA), the functions return ERROR_INVALID_DATA for a malformed protected
// record, ERROR_OUTOFMEMORY, ERROR_INVALID_PARAMETER for missing arguments, ERROR_MORE_DATA
// for a short buffer, and ERROR_ENCRYPTION_FAILED / ERROR_DECRYPTION_FAILED.
#pragma once

#include "nxwin/registry.h"
#include "nxwin/types.h"

// Option flags of ReadRegistryValue and WriteRegistryDword.
constexpr DWORD REGOPT_PROTECTED = 0x1;  // the value is a protected "NXRG" record
constexpr DWORD REGOPT_VIEW_32 = 0x8;    // KEY_WOW64_32KEY
constexpr DWORD REGOPT_VIEW_64 = 0x10;   // KEY_WOW64_64KEY; ignored when REGOPT_VIEW_32 is set

// Reads one value of `keyPath` (relative to `root`; null or empty is the root itself).
// A null or empty `valueName` is the key's default value. `*size` holds the capacity of
// `data` on entry and the bytes delivered on return, or the bytes needed with
// ERROR_MORE_DATA; a null `data` asks for the size only. `type` is output only.
// REG_SZ and REG_MULTI_SZ text is delivered as UTF-16; other types as stored.
// With REGOPT_PROTECTED the value must be a protected record; its payload and value type
// are delivered, and `size` and `type` may not both be null.
DWORD ReadRegistryValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, LPDWORD type, LPBYTE data,
                        LPDWORD size, DWORD options);

// Creates `keyPath` under HKEY_LOCAL_MACHINE with any missing parents and writes `*value`
// under `valueName`: as REG_DWORD, or with REGOPT_PROTECTED as a 36-byte protected record
// (REG_BINARY) whose value type is REG_DWORD.
DWORD WriteRegistryDword(LPCWSTR keyPath, LPCWSTR valueName, const DWORD* value, DWORD options);

// The access-mask view bits that the option flags select (0 for the process's own view).
REGSAM RegistryViewFromOptions(DWORD options);
