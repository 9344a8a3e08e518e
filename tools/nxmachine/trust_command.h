// `nxmachine trust add FILE.pem` and `nxmachine trust list`: the root certificates this
// machine trusts for HTTPS besides the system's, kept in the machine directory.
#pragma once

#include "command.h"

namespace nx::tools {

int runTrust(const std::vector<std::string>& args, CommandIo& io);

}  // namespace nx::tools
