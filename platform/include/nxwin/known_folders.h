// Known folders of the emulated machine, in the three shell forms the tool meets.
//
//   System                    C:\Windows\System32
//   ProgramData               C:\ProgramData
//   ProgramFiles              C:\Program Files
//   ProgramFilesX86           C:\Program Files (x86)
//   ProgramFilesCommon        C:\Program Files\Common Files
//   ProgramFilesCommonX86     C:\Program Files (x86)\Common Files
#pragma once

#include "nxwin/com.h"  // CoTaskMemFree releases the paths handed out here
#include "nxwin/types.h"

using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;
using HWND = void*;

extern const KNOWNFOLDERID FOLDERID_System;
extern const KNOWNFOLDERID FOLDERID_Windows;
extern const KNOWNFOLDERID FOLDERID_ProgramData;
extern const KNOWNFOLDERID FOLDERID_ProgramFiles;
extern const KNOWNFOLDERID FOLDERID_ProgramFilesX86;
extern const KNOWNFOLDERID FOLDERID_ProgramFilesCommon;
extern const KNOWNFOLDERID FOLDERID_ProgramFilesCommonX86;

constexpr DWORD KF_FLAG_DEFAULT = 0;
constexpr DWORD KF_FLAG_DONT_VERIFY = 0x4000;
constexpr DWORD KF_FLAG_CREATE = 0x8000;

constexpr int CSIDL_COMMON_APPDATA = 35;
constexpr int CSIDL_WINDOWS = 36;
constexpr int CSIDL_SYSTEM = 37;
constexpr int CSIDL_PROGRAM_FILES = 38;
constexpr int CSIDL_PROGRAM_FILESX86 = 42;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;
constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 44;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// *path receives a CoTaskMemAlloc'ed copy of the folder's path (null on failure).
// E_INVALIDARG for a folder this machine does not know; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when the folder is missing and KF_FLAG_CREATE (which creates it) is not given.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);

// `path` holds MAX_PATH characters. S_OK; E_INVALIDARG for an unknown CSIDL; S_FALSE (path
// empty) when the folder is missing and CSIDL_FLAG_CREATE is not given.
HRESULT SHGetFolderPathW(HWND window, int csidl, HANDLE token, DWORD flags, LPWSTR path);
// TRUE when `path` (MAX_PATH characters) received the folder; `create` creates a missing one.
BOOL SHGetSpecialFolderPathW(HWND window, LPWSTR path, int csidl, BOOL create);
