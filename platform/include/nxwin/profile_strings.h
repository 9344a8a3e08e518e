// Private profile (INI) files, with Windows' editing behaviour: a key is replaced in
// place, or added at the end of its section, or the section is appended to the file;
// sections and keys match without regard to case. A file keeps its encoding: UTF-16LE
// when it starts with the byte-order mark FF FE, else the machine's ANSI code page (new
// files are ANSI). A file name without a folder lives in C:\Windows. Writers are
// serialised across the processes of the machine.
#pragma once

#include "nxwin/types.h"

// Writes key=value. A null value deletes the key, a null key deletes the whole section.
// FALSE with the last error (ERROR_PATH_NOT_FOUND when the folder is missing) on failure.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

// Writes `size` bytes as upper-case hexadecimal followed by a checksum byte, the low
// byte of the sum of the data bytes (so 2 * size + 2 characters).
BOOL WritePrivateProfileStructW(LPCWSTR section, LPCWSTR key, LPVOID data, UINT size,
                                LPCWSTR fileName);

// Copies the value (or `defaultValue`) into `buffer` of `size` characters, cut to fit;
// returns the characters copied without the terminator. A null key lists the section's
// keys and a null section the file's sections, each NUL-terminated, the list ending
// with a second NUL.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                               LPWSTR buffer, DWORD size, LPCWSTR fileName);

// Reads back what WritePrivateProfileStructW wrote: FALSE unless the value has exactly
// 2 * size + 2 hexadecimal digits and a matching checksum.
BOOL GetPrivateProfileStructW(LPCWSTR section, LPCWSTR key, LPVOID data, UINT size,
                              LPCWSTR fileName);
