// The emulated Windows machine: a directory chosen by NX_MACHINE, like a Wine prefix.
//
//   <root>/machine.profile    the OS profile record (key=value lines)
//   <root>/registry.db        the registry (SQLite)
//   <root>/drive_c/...        drive C:
//   <root>/traces/            ETW trace sessions
//
// This is the only place that knows how Windows paths map onto host paths.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nxwin/types.h"

namespace nx::machine {

// What the version, code-page and module calls of one emulated Windows answer.
struct OsProfile {
  std::string name = "win10";           // profile name given to `nxmachine init --os`
  std::string productVersion = "10.0.19041.1";  // kernel32.dll product version
  DWORD majorVersion = 10;
  DWORD minorVersion = 0;
  DWORD buildNumber = 19041;
  WORD servicePackMajor = 0;
  WORD servicePackMinor = 0;
  DWORD platformId = 2;                 // VER_PLATFORM_WIN32_NT; 1 for the 9x family
  BYTE productType = 1;                 // VER_NT_WORKSTATION
  UINT ansiCodePage = 1252;
  LCID uiLocale = 1033;                 // answered by the suite's resource library stand-in
  // Exports that this system's modules lack, as "module!function" (lower-case module name).
  std::vector<std::string> missingExports;

  bool lacksExport(std::string_view module, std::string_view function) const;
};

// Known profiles by name ("win10", "win81", "win8", "win7sp1", "vistasp2", "xpsp3", ...).
std::optional<OsProfile> findProfile(std::string_view name);
std::vector<std::string> profileNames();

// The machine directory: $NX_MACHINE, else $XDG_DATA_HOME/nxocrollback/machine,
// else $HOME/.local/share/nxocrollback/machine. The variables are compared on every call,
// so pointing a process at another machine takes effect at once; the path is built once.
std::filesystem::path root();
std::filesystem::path profilePath(const std::filesystem::path& machineRoot);
std::filesystem::path registryPath(const std::filesystem::path& machineRoot);
std::filesystem::path driveC(const std::filesystem::path& machineRoot);

// True when `dir` holds a machine (its profile record exists).
bool isMachine(const std::filesystem::path& dir);

// The current machine's profile; the default profile when the record is missing. Read
// once per machine and again when the environment names another machine, when this
// process rewrites the record (writeProfile), or, for a record rewritten by another
// process, when a look at the file, taken at most once per recheck interval, shows it
// changed. The reference stays valid until the same thread calls profile() again.
const OsProfile& profile();
// How often profile() looks for a record rewritten by another process (1 s by default;
// 0 looks on every call).
void setProfileRecheckInterval(std::chrono::milliseconds interval);
OsProfile readProfile(const std::filesystem::path& machineRoot);
// The profile record's text: "key=value" lines, "#" comments; a "name" line picks a known
// profile as the defaults, the other known keys override single fields, the rest is ignored.
OsProfile parseProfile(std::string_view text);
bool writeProfile(const std::filesystem::path& machineRoot, const OsProfile& p);

// Maps a Windows path (C:\..., Z:\..., forward slashes accepted) to a host path on the
// current machine. Existing components are matched without regard to case, as Windows
// does; missing ones keep the caller's spelling. Returns nothing for paths that have no
// place on the machine (other drives, UNC, relative paths).
std::optional<std::filesystem::path> hostPath(std::u16string_view windowsPath);
// The Windows path of a host path: under drive_c it is C:\..., anything else Z:\....
std::u16string windowsPath(const std::filesystem::path& host);

}  // namespace nx::machine
