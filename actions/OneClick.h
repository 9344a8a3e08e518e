// Switching the one-click activation flow (OOBEv3) on or off: the suite's installer is run
// with the INF file of the direction ("nxocena.inf" or "nxocdis.inf") and waited for.
// Switching off first marks the subscription manager's products (SubscriptionFlags.h).
#pragma once

#include <string>

#include "OpResult.h"

// Each fills the caller's record; a failure leaves `flag` as it was. Codes: 6 when the
// installer or the INF folder cannot be found (or does not fit its buffer), 8 for an empty
// INF name, 11 when the installer cannot be started. A started installer counts as a
// switch made, {true, true, 0}, whatever its exit code.
void enableOneClick(OpResult& result);
void disableOneClick(OpResult& result);
void executeINF(OpResult& result, std::u16string infName);

// "<Common Files (x86)>\Norvex\Installer\Nxinst.exe"; code 3 when the folder is unknown,
// ERROR_FILENAME_EXCED_RANGE when the path does not fit 260 units. The file's existence is
// not tested.
OpTextResult getNxInstPath();
// The suite's setup-package folder + "\custom_uninstall"; the folder lookup's own code on
// failure.
OpTextResult getINFPath();

// Runs `installerPath` with the INF file `infFolder`\`infName` and "/install
// /DoNotDeleteSetupFiles", waits for it to end and closes its handles.
void LaunchNxInst(OpResult& result, const char16_t* infName, const char16_t* installerPath,
                  const char16_t* infFolder);

namespace nx::actions {

// Command lines are built in 520 units, terminator included.
inline constexpr std::size_t kCommandLineChars = 520;

// The installer's command line: the installer path quoted (unless it starts with a quote
// already), then the quoted INF path and the two switches. A quote inside the INF folder
// is escaped so that the installer receives the path as it is; empty when the line does
// not fit kCommandLineChars.
std::u16string installerCommandLine(std::u16string_view installerPath, std::u16string_view infFolder,
                                    std::u16string_view infName);

}  // namespace nx::actions
