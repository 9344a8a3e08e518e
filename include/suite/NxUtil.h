// Where the suite keeps its setup package (the folder of its INF files).
#pragma once

#include "nxwin/types.h"

class CNxUtil {
 public:
  // Capacity of NxGetWSPKPath's output, terminator included.
  static constexpr std::size_t kPathChars = 260;

  // Fills `path` (kPathChars units) with the suite's folder, always ending in a backslash:
  // the 64-bit "Install Dir", else the folder of the suite's registered COM server, else
  // Program Files\Norvex\ZHQ. Returns 0; 87 for a null output; 232 when not even the
  // Program Files folder is known; 34 (out of range) when the folder does not fit, with
  // the output left empty.
  static DWORD NxGetWSPKPath(char16_t* path);
};
