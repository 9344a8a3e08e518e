// `nxmachine logging [file|etw] [--global] [--group G] [--module M] [KEY=VALUE...]`
//
// Selects the logging mechanism ("Logging Mechanism" under HKLM\SOFTWARE\Norvex\Logging,
// stored obfuscated) and writes file-logger settings (Enable, MaxSize, MaxEntries,
// Severity, Options) into the application's "log.ini", or the global one with --global,
// in the obfuscated form that the logger honours. Without arguments it shows both.
#pragma once

#include "command.h"

namespace nx::tools {

int runLogging(const std::vector<std::string>& args, CommandIo& io);

}  // namespace nx::tools
