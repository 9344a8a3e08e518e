// The suite's installer stand-in ("Nxinst.exe"). Run as
//   Nxinst.exe "<folder>\<name>.inf" /install /DoNotDeleteSetupFiles
// it records the invocation in the machine, applies the DelReg and AddReg directives of
// the INF file's [DefaultInstall] section and exits with 0.
//
// Test options, values under HKLM\SOFTWARE\NxStandIns\Installer (64-bit view):
//   FailWith     REG_DWORD  exit with this code without applying anything
//   WaitEvent    REG_SZ     wait for this named event before applying ...
//   WaitLimitMs  REG_DWORD  ... at most this long (default 60000)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nxwin/types.h"

namespace nx::standins {

// Exit codes besides the one FailWith chooses (a process passes only the low 8 bits of its
// exit code to its parent on this host; the record keeps the whole code).
inline constexpr DWORD kInstallerNoInf = 2;       // no INF file named, or it cannot be read
inline constexpr DWORD kInstallerFailed = 1603;   // a registry line could not be applied

// Runs the installer with its arguments (program name excluded); the exit code.
DWORD runInstaller(const std::vector<std::u16string>& arguments);

// One recorded invocation, oldest first.
struct InstallerInvocation {
  std::u16string id;  // "0001", "0002", ...
  std::vector<std::u16string> arguments;
  std::optional<DWORD> exitCode;  // missing while it runs (or when it died)
  DWORD applied = 0;              // registry lines applied
};
std::vector<InstallerInvocation> installerInvocations();

}  // namespace nx::standins
