// `nxmachine logs [--group G] [--module M] [--host H] [--follow]`
//
// Prints an application's log files (the rollback tool's by default) as UTF-8 text,
// oldest record first across the rotated files; with --follow it keeps printing records
// as they are written, across rotations, until stopped.
#pragma once

#include <functional>

#include "command.h"
#include "logging_target.h"

namespace nx::tools {

int runLogs(const std::vector<std::string>& args, CommandIo& io);

// The loop behind --follow: prints what is new every `pollMs` until `keepGoing` says stop.
void followLogs(const LogTarget& target, std::ostream& out, const std::function<bool()>& keepGoing,
                unsigned pollMs = 200);

}  // namespace nx::tools
