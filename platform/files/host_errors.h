// Translation of host failures into the Win32 codes that the file calls report.
#pragma once

#include <filesystem>

#include "nxwin/types.h"

namespace nx::files {

// The Win32 code for an errno value. `path` tells a missing file (ERROR_FILE_NOT_FOUND)
// from a missing folder on its way (ERROR_PATH_NOT_FOUND) for ENOENT and ENOTDIR.
DWORD win32FromErrno(int error, const std::filesystem::path& path = {});

}  // namespace nx::files
