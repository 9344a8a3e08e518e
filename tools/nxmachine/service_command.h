// `nxmachine service [set https://HOST:PORT | reset]`: the configuration service origin this
// machine's tool talks to; the service's path stays its own.
#pragma once

#include "command.h"

namespace nx::tools {

int runService(const std::vector<std::string>& args, CommandIo& io);

}  // namespace nx::tools
