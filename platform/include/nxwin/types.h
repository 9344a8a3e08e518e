// Basic Windows data types as the tool sees them on a 64-bit Windows build.
// Wide text is UTF-16 (char16_t); LONG and DWORD are 32 bits as on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using FLOAT = float;
using DOUBLE = double;
using SCODE = std::int32_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using DWORDLONG = std::uint64_t;
using QWORD = std::uint64_t;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using HRESULT = std::int32_t;
using LSTATUS = LONG;
using REGSAM = DWORD;
using ACCESS_MASK = DWORD;
using LCID = DWORD;
using LANGID = WORD;

using CHAR = char;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using PWSTR = char16_t*;
using PCWSTR = const char16_t*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;

using HANDLE = void*;
// Each handle kind points to its own incomplete struct, so an HMODULE and an HKEY are distinct
// types that cannot be passed for each other, and neither can be dereferenced.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using FARPROC = void (*)();

// All bits set, the value -1; the current-process pseudo handle has the same value, which is why
// CloseHandle accepts it without looking in the handle table.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The wait calls treat this value as having no deadline at all, not as a wait of about 49.7 days
// of milliseconds.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr int MAX_PATH = 260;

// Two 32-bit halves of one 64-bit value, the low half first.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const GUID&;
using REFIID = const GUID&;

// Compares field by field, and Data4 as raw bytes, so two GUIDs are equal exactly when all 16
// bytes match.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Which parts of a security descriptor a call reads or writes (the registry's and the
// security calls'), and a descriptor in either form.
using SECURITY_INFORMATION = DWORD;
// Each is a single bit, so a call asking for several parts ORs them together.
constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x1;
constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x2;
constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x4;
constexpr SECURITY_INFORMATION SACL_SECURITY_INFORMATION = 0x8;
using PSECURITY_DESCRIPTOR = void*;

// Only the sign bit decides, so every non-negative HRESULT counts as success, not just zero.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// Values of zero or below pass through unchanged. A positive Win32 code keeps its low 16 bits and
// gains facility 7 and the failure bit, so 5 becomes 0x80070005. The argument is evaluated more
// than once.
#define HRESULT_FROM_WIN32(x)                                                                 \
  (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)                                     \
                                : static_cast<HRESULT>((static_cast<DWORD>(x) & 0x0000FFFFu) | \
                                                       (7u << 16) | 0x80000000u))
