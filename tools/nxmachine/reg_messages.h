// The texts that reg.exe prints, in English, and the mapping of registry errors onto them.
#pragma once

#include <string>
#include <string_view>

#include "nxwin/types.h"

namespace nx::tools::reg_text {

inline constexpr std::string_view kSuccess = "The operation completed successfully.";
inline constexpr std::string_view kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
inline constexpr std::string_view kAccessDenied = "ERROR: Access is denied.";
inline constexpr std::string_view kRegistryError = "ERROR: Error accessing the registry.";
// After the process's lock-wait budget (NX_REGISTRY_LOCK_WAIT_MS) ran out.
inline constexpr std::string_view kRegistryLocked =
    "ERROR: The registry is locked by another program. Try again when it has finished.";
inline constexpr std::string_view kFileOpenError =
    "ERROR: Error opening the file. There may be a disk or file system error.";
inline constexpr std::string_view kFileWriteError =
    "ERROR: Error writing the file. There may be a disk or file system error.";
inline constexpr std::string_view kCanceled = "The operation was canceled by the user.";

// "ERROR: Invalid syntax.\nType "REG QUERY /?" for usage." for op "QUERY" (empty op: "REG /?").
std::string invalidSyntax(std::string_view op);
std::string invalidKeyName(std::string_view op);
// The message for a registry call that failed with `status`.
std::string_view forStatus(LSTATUS status);

}  // namespace nx::tools::reg_text
