// The emulated system modules and the functions they export by name.
#pragma once

#include <string_view>

#include "nxwin/types.h"

namespace nx::modules {

struct SystemModule {
  std::u16string_view name;  // lower case, without ".dll"
};

// The system module with this file name ("kernel32.dll", case ignored), or null.
const SystemModule* findSystemModule(std::u16string_view fileName);
// The module that a handle of a system module points at, or null.
const SystemModule* systemModuleOf(HMODULE module);
HMODULE handleOf(const SystemModule& module);

// The function that `module` exports under `function`, or null. The machine's OS profile
// is not consulted here.
FARPROC systemExport(const SystemModule& module, std::string_view function);

}  // namespace nx::modules
