// `nxmachine suite [install [OPTIONS] | remove]`: lays the simulated suite on the machine,
// takes it away, or shows its state.
#pragma once

#include "command.h"

namespace nx::tools {

int runSuite(const std::vector<std::string>& args, CommandIo& io);

}  // namespace nx::tools
