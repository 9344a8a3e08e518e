// The one translation of host failures (errno values) into the Win32 codes that the layer's
// calls report, so that the same host failure gives the same code in every area.
#pragma once

#include <filesystem>

#include "nxwin/types.h"

namespace nx::host {

// The Win32 code for an errno value. `path` tells a missing file (ERROR_FILE_NOT_FOUND)
// from a missing folder on its way (ERROR_PATH_NOT_FOUND) for ENOENT and ENOTDIR; without
// a path the file is taken as missing. Failures without a closer code are access denials.
DWORD win32FromErrno(int error, const std::filesystem::path& path = {});

}  // namespace nx::host
