// `nxmachine reg`: reg.exe's command lines, exit codes and messages for query, add, delete,
// export and import over the machine's registry.
#pragma once

#include "command.h"

namespace nx::tools {

int runReg(const std::vector<std::string>& args, CommandIo& io);

}  // namespace nx::tools
