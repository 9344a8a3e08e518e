// Files and folders of the emulated machine: CreateFileW and friends over host files.
// Windows paths (C:\..., Z:\...) map onto the machine's drive with nx::machine::hostPath,
// so names match without regard to case. File handles live in the kernel handle table
// and are closed with CloseHandle. Every call sets the thread's last error as Windows does.
#pragma once

#include "nxwin/handles.h"
#include "nxwin/types.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
using HWND = void*;

// Dispositions and their last errors as on Windows: CREATE_NEW on an existing file fails
// with ERROR_FILE_EXISTS (80); CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed
// with ERROR_ALREADY_EXISTS (183), else 0; OPEN_EXISTING and TRUNCATE_EXISTING on a missing
// file fail with ERROR_FILE_NOT_FOUND (2), ERROR_PATH_NOT_FOUND (3) when the folder is
// missing. A folder cannot be opened as a file (ERROR_ACCESS_DENIED). The sharing modes of
// handles open in this process are honoured (ERROR_SHARING_VIOLATION); the host does not
// enforce them between processes. Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Synchronous only: `overlapped` must be null.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
// `distanceHigh` null: `distance` is a signed 32-bit offset. Returns the new position's low
// 32 bits (and its high part in *distanceHigh), INVALID_SET_FILE_POINTER on failure.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
// Low 32 bits of the size; the high part in *sizeHigh when given.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL FlushFileBuffers(HANDLE file);

// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_ARCHIVE (plus READONLY when the file
// cannot be written) for files; INVALID_FILE_ATTRIBUTES with 2 or 3 when missing.
DWORD GetFileAttributesW(LPCWSTR fileName);
// ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND when the parent is missing.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR pathName);
BOOL DeleteFileW(LPCWSTR fileName);

// Creates a folder and every missing parent. Returns (and sets as last error) ERROR_SUCCESS,
// ERROR_ALREADY_EXISTS when the folder exists, ERROR_FILE_EXISTS when a file has its name,
// ERROR_PATH_NOT_FOUND when a file stands in the way of a parent or the path has no place
// on the machine, ERROR_BAD_PATHNAME for a relative path, ERROR_FILENAME_EXCED_RANGE for a
// path of MAX_PATH characters or more.
int SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* security);

// Clock time as file times and log lines carry it.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// The host's local time (its time zone) and UTC.
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);
