// `nxmachine trace`: controls the machine's trace sessions and decodes their events, in
// the manner of logman and tracerpt.
//
//   trace start NAME [--provider GUID] [--level N] [--flags X] [--file PATH] [--max-size BYTES]
//   trace stop NAME
//   trace enable NAME --provider GUID [--level N] [--flags X]
//   trace disable NAME --provider GUID
//   trace list
//   trace dump NAME|FILE [--json]
#pragma once

#include "command.h"

namespace nx::tools {

int runTrace(const std::vector<std::string>& args, CommandIo& io);

}  // namespace nx::tools
