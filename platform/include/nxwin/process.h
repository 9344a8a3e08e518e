// Child processes: CreateProcessW with Windows' command-line rules, waiting on the process
// handle (WaitForSingleObject in nxwin/sync.h), exit codes.
//
// The program is a file of the machine named by a Windows path. Its host file is started
// directly (posix_spawn), never through a shell: the command line is split into arguments
// by the rules that Windows programs apply to their own command line, so blanks, quotes,
// '&', ';', '$(...)' and backticks reach the child as text. The child inherits the
// environment and with it the machine (NX_MACHINE).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nxwin/errors.h"
#include "nxwin/handles.h"
#include "nxwin/types.h"

constexpr DWORD ERROR_DIRECTORY = 267;

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts a program. Without `applicationName` the program is the command line's first
// token: up to the closing quote when it starts with one, else up to the first blank; an
// unquoted token with blanks is tried at each blank in turn ("C:\Program Files\a b.exe x"
// tries "C:\Program", then "C:\Program Files\a", then ...), and ".exe" is appended to a
// candidate whose name has no extension. A name without a folder is looked for in the
// current directory, C:\Windows\System32 and C:\Windows. With `applicationName` that file
// is the program and the whole command line is split for its arguments, the first token
// being the program's own name.
//
// The rest of the command line is split as Windows programs split it: blanks and tabs
// separate arguments; "..." groups; 2n backslashes before a quote give n backslashes and
// the quote groups, 2n+1 give n backslashes and a literal quote; other backslashes are
// literal; "" inside a group is a literal quote.
//
// Last errors as Windows gives them: ERROR_FILE_NOT_FOUND (2) for a missing program,
// ERROR_PATH_NOT_FOUND (3) when its folder is missing or the path has no place on the
// machine, ERROR_ACCESS_DENIED (5) for a folder or a program the host may not execute,
// ERROR_BAD_EXE_FORMAT (193) for a file that is no program of this host, ERROR_DIRECTORY
// (267) for a missing current directory, ERROR_INVALID_PARAMETER (87) for missing
// arguments. An `environment` block is not supported (87): children always inherit the
// environment. CREATE_SUSPENDED is refused (87); other creation flags have nothing to do on
// this host. Handles of this process are never inherited. On success both handles in
// `processInformation` are waitable; the caller closes them with CloseHandle.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);

// STILL_ACTIVE while the process runs; its exit code once it has ended. The host passes a
// child's exit code on in 8 bits (0..255), and 128 + the signal number for a process that
// a signal ended. ERROR_INVALID_HANDLE for a handle that is no
// process.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

namespace nx::process {

// The program token at the start of a command line and the text after it.
struct ProgramToken {
  std::u16string program;  // without its quotes
  bool quoted = false;
  std::u16string_view rest;  // what follows the token (its leading blanks included)
};
ProgramToken splitProgramToken(std::u16string_view commandLine);

// The arguments of a command-line tail, split by the rules above.
std::vector<std::u16string> splitArguments(std::u16string_view tail);

}  // namespace nx::process

namespace nx::kernel {

// A waitable handle on a started host process (and one on its main thread, which ends
// with it). The process is reaped by whichever wait first sees it end.
struct ProcessHandles {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
};
ProcessHandles insertProcessHandles(int hostProcessId);

// The exit code of the process behind a process handle: true and STILL_ACTIVE while it
// runs; false for a handle that is no process.
bool processExitCode(HANDLE handle, DWORD* exitCode);

}  // namespace nx::kernel
