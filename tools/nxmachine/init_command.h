// `nxmachine init [--os PROFILE]`: creates the machine that NX_MACHINE names.
#pragma once

#include "command.h"

namespace nx::tools {

int runInit(const std::vector<std::string>& args, CommandIo& io);

}  // namespace nx::tools
