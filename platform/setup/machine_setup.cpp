/*
 * Creates a new machine directory. It returns AlreadyMachine for a directory that is already a
 * machine and refuses any other non-empty directory or an unknown OS profile. It then creates the
 * folder tree under drive_c plus traces, writes the system modules for the profile, and writes the
 * profile record last. Each outcome is an InitResult, with a message in *error when error is not
 * null.
 */
#include "nxwin/machine_setup.h"

#include <system_error>

#include "nxwin/machine.h"
#include "nxwin/pe_image.h"

namespace fs = std::filesystem;

namespace nx::machine {

namespace {

const char* const kFolders[] = {
    "drive_c/Windows/System32",
    "drive_c/Windows/SysWOW64",
    "drive_c/Program Files",
    "drive_c/Program Files/Common Files",
    "drive_c/Program Files (x86)",
    "drive_c/Program Files (x86)/Common Files",
    "drive_c/ProgramData",
    "drive_c/Users/Public",
    "traces",
};

}  // namespace

InitResult initMachine(const fs::path& dir, const std::string& profileName, std::string* error) {
  std::error_code ec;
  // An existing machine is reported before any other check, so it is never modified.
  if (isMachine(dir)) return InitResult::AlreadyMachine;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
    if (error) *error = "the directory exists and is not a machine: " + dir.string();
    return InitResult::NotAMachine;
  }
  const auto profile = findProfile(profileName);
  if (!profile) {
    if (error) *error = "unknown OS profile: " + profileName;
    return InitResult::UnknownProfile;
  }
  for (const char* folder : kFolders) {
    // Intermediate folders are created too, and an existing folder is not an error. On a failure,
    // the folders already made are left in place.
    fs::create_directories(dir / folder, ec);
    if (ec) {
      if (error) *error = "cannot create " + (dir / folder).string() + ": " + ec.message();
      return InitResult::Failed;
    }
  }
  if (!nx::version::writeSystemModules(dir, *profile, error)) return InitResult::Failed;
  // The profile record is written last: it marks the directory as a finished machine.
  if (!writeProfile(dir, *profile)) {
    if (error) *error = "cannot write the profile record in " + dir.string();
    return InitResult::Failed;
  }
  return InitResult::Created;
}

}  // namespace nx::machine
