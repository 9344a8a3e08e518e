// What the ETW logger tells about the module that contains the logging code: its full
// path, its folder (ending in a backslash) and the file version of its version resource.
// Built once per process.
#pragma once

#include <string>

#include "nxwin/types.h"

namespace ETWLogging::internal {

struct ETWModuleInfo {
  std::u16string path;
  std::u16string folder;
  std::u16string version;
};

const ETWModuleInfo& ProcessModuleInfo();

// The full path of a module (null: the executable); empty when it cannot be had.
std::u16string FullModulePath(HMODULE module);

// The module's file version as the events carry it: the "FileVersion" string of the first
// translation of the file's version resource, "a,b,c,d" rewritten as "a.b.c.d". Empty
// when the file has no such resource.
std::u16string ReadModuleFileVersion(const std::u16string& path);

// "%u,%u,%u,%u" read as a scanner would (leading blanks, then digits; what follows the
// fourth number is ignored) and written "%u.%u.%u.%u"; anything else unchanged.
std::u16string DottedFileVersion(const std::u16string& version);

}  // namespace ETWLogging::internal
