// Creating and preparing machines (used by `nxmachine init` and by every test).
#pragma once

#include <filesystem>
#include <string>

namespace nx::machine {

enum class InitResult { Created, AlreadyMachine, NotAMachine, UnknownProfile, Failed };

// Creates a machine in `dir` with the named OS profile: the folders of drive C:, the
// profile record, the system modules and the registry. A directory that is already a
// machine is left unchanged; a non-empty directory that is not one is refused.
InitResult initMachine(const std::filesystem::path& dir, const std::string& profileName,
                       std::string* error = nullptr);

}  // namespace nx::machine
