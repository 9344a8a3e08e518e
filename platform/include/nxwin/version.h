// Version resources of PE files, the OS version checks and the WOW64 query, answered from
// the machine's OS profile and the files on its drive.
#pragma once

#include "nxwin/types.h"

// ---- Version resources (version.dll) ----

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003Fu;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004u;
constexpr DWORD VFT_APP = 0x1;
constexpr DWORD VFT_DLL = 0x2;

// The fixed part of a version resource, found at the path "\" by VerQueryValueW.
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Size in bytes of the file's version resource; 0 with the last error set when the file
// is missing (ERROR_FILE_NOT_FOUND), not a PE image (ERROR_BAD_FORMAT) or carries no
// version resource (ERROR_RESOURCE_TYPE_NOT_FOUND). `handle` is set to 0 when given.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the version resource (at most `length` bytes) into `data`. A shorter buffer gets a
// prefix whose outer length is clipped to what was copied, so VerQueryValueW stays inside it.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Finds a value in a block filled by GetFileVersionInfoW: "\" gives the VS_FIXEDFILEINFO,
// "\VarFileInfo\Translation" the (language, code page) pairs, "\StringFileInfo\<lang><cp>\<name>"
// a string. Keys compare without regard to case. `*length` is in bytes for binary values
// and in characters (with the terminator) for strings. Every offset is checked against the
// block's own lengths.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

// ---- OS version checks (kernel32) ----

constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;

// Type mask bits.
constexpr DWORD VER_MINORVERSION = 0x01;
constexpr DWORD VER_MAJORVERSION = 0x02;
constexpr DWORD VER_BUILDNUMBER = 0x04;
constexpr DWORD VER_PLATFORMID = 0x08;
constexpr DWORD VER_SERVICEPACKMINOR = 0x10;
constexpr DWORD VER_SERVICEPACKMAJOR = 0x20;
constexpr DWORD VER_SUITENAME = 0x40;
constexpr DWORD VER_PRODUCT_TYPE = 0x80;

// Conditions.
constexpr BYTE VER_EQUAL = 1;
constexpr BYTE VER_GREATER = 2;
constexpr BYTE VER_GREATER_EQUAL = 3;
constexpr BYTE VER_LESS = 4;
constexpr BYTE VER_LESS_EQUAL = 5;
constexpr BYTE VER_AND = 6;  // suite mask only: every suite asked for is present
constexpr BYTE VER_OR = 7;   // suite mask only: at least one of them is present

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using POSVERSIONINFOEXW = OSVERSIONINFOEXW*;
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;

// Records `condition` for every type bit of `typeMask` (three bits per type); a zero type
// mask or condition leaves the mask as it is.
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
// Compares the machine's profile with `info` for the types in `typeMask`. Major, minor and
// service-pack numbers are compared together, highest first, as one version number. FALSE
// with ERROR_OLD_WIN_VERSION when the comparison does not hold; ERROR_INVALID_PARAMETER for
// a null record, an empty mask or a type without a valid condition.
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask);

// Every process of the machine is a 64-bit program on a 64-bit system: *wow64 is FALSE for
// the current-process pseudo handle and for open handles; ERROR_INVALID_HANDLE otherwise.
BOOL IsWow64Process(HANDLE process, BOOL* wow64);
