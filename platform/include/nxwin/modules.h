// Module handles and exports of the emulated system modules. The tool's own executable
// is one module; kernel32, advapi32, ole32, oleaut32, shell32, shlwapi, version and the
// rest are emulated, and GetProcAddress finds the exports that the machine's OS profile
// offers (an XP machine has no LCIDToLocaleName and no RegDeleteKeyExW).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "nxwin/types.h"

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x200;
constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x400;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x1000;

// Null names the executable. Names may carry ".dll" or not, in any case.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleNameOrAddress, HMODULE* module);
// The executable as a Z:\ path; a system module as C:\Windows\System32\<name>.dll.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL SetDefaultDllDirectories(DWORD directoryFlags);

namespace nx::modules {

// Exported functions of a stand-in module, by name (names compare case-sensitively).
using Exports = std::map<std::string, FARPROC, std::less<>>;

// Makes files called `fileName` (such as "NxRtMui.dll"; any case) loadable with
// LoadLibraryW wherever such a file exists on the machine; GetProcAddress on the loaded
// module answers from `exports`. Registering a name again replaces its exports for later
// loads.
void registerStandIn(std::u16string_view fileName, Exports exports);

// Back to a fresh process: no stand-in loaded, default DLL directories unset. For tests;
// registrations stay.
void resetProcessState();

}  // namespace nx::modules

// Typed view of GetProcAddress's result.
template <class Fn>
Fn procAs(FARPROC p) {
  return reinterpret_cast<Fn>(p);
}
