// nxmachine: prepares and inspects the emulated Windows machine (NX_MACHINE).
#include <iostream>

#include "command.h"
#include "init_command.h"
#include "logging_command.h"
#include "logs_command.h"
#include "reg_command.h"
#include "service_command.h"
#include "trust_command.h"
#include "trace_command.h"
#include "suite_command.h"

namespace {

// One line per subcommand.
constexpr nx::tools::Subcommand kCommands[] = {
    {"init", "create the machine: init [--os PROFILE]", nx::tools::runInit},
    {"reg", "edit the machine's registry with reg.exe's command lines", nx::tools::runReg},
    {"logging", "select the logging mechanism and the file logger's settings", nx::tools::runLogging},
    {"logs", "print the tool's log files, oldest record first: logs [--follow]", nx::tools::runLogs},
    {"trust", "the machine's trusted HTTPS roots: trust add FILE.pem | trust list", nx::tools::runTrust},
    {"service", "the configuration service origin: service [set https://HOST:PORT | reset]",
     nx::tools::runService},
    {"trace", "control trace sessions and decode their events: trace start|stop|enable|disable|list|dump",
     nx::tools::runTrace},
    {"suite", "lay, show or remove the simulated suite: suite [install [OPTIONS] | remove]", nx::tools::runSuite},
};

}  // namespace

// Builds the argument list and hands it, with the process's standard streams, to dispatch over
// kCommands; the exit status is whatever dispatch returns.
int main(int argc, char** argv) {
  // argv[0] is skipped, so args[0] is the subcommand name; run with no arguments, the vector is
  // empty and dispatch decides what to report.
  const std::vector<std::string> args(argv + 1, argv + argc);
  nx::tools::CommandIo io{std::cin, std::cout, std::cerr};
  const int rc = nx::tools::dispatch(kCommands, args, io);
  // Any output a subcommand left buffered on standard output is pushed out before the status is
  // returned.
  std::cout.flush();
  return rc;
}
