// Protected "NXRG" records (ProtectedRecord.h) as stored registry values: REG_BINARY
// values, named in UTF-16 or in the thread's ANSI code page. Binary data passes the ANSI
// and the wide registry calls alike, so both forms store and find the same bytes.
#pragma once

#include <vector>

#include "nxwin/registry.h"
#include "nxwin/types.h"

// Reads the raw record stored under `valueName` into `record`, first with
// `initialCapacity` bytes and again at the reported size. A value that is not REG_BINARY
// gives ERROR_INVALID_DATA; registry errors pass through; ERROR_OUTOFMEMORY.
DWORD ReadProtectedRecord(HKEY key, LPCWSTR valueName, DWORD initialCapacity,
                          std::vector<BYTE>& record);
DWORD ReadProtectedRecord(HKEY key, LPCSTR valueName, DWORD initialCapacity,
                          std::vector<BYTE>& record);

// Encodes `payload` with the value type `type` and stores the record as REG_BINARY under
// `valueName`. ERROR_NOT_ENOUGH_MEMORY when the record cannot be allocated,
// ERROR_ENCRYPTION_FAILED, or the registry's code.
DWORD WriteProtectedRecord(HKEY key, LPCWSTR valueName, DWORD type, const BYTE* payload,
                           DWORD payloadLength);
DWORD WriteProtectedRecord(HKEY key, LPCSTR valueName, DWORD type, const BYTE* payload,
                           DWORD payloadLength);
