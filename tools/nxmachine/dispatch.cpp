/*
 * Routes nxmachine's arguments to the subcommand named first, and prints the command table for
 * help or bad input.
 */
#include <ostream>

#include "command.h"

namespace nx::tools {

namespace {

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

void printUsage(std::span<const Subcommand> commands, std::ostream& os) {
  os << "Usage: nxmachine COMMAND [ARGS...]\n"
        "Prepares and inspects the emulated Windows machine named by NX_MACHINE.\n\n"
        "Commands:\n";
  for (const auto& c : commands) {
    os << "  " << c.name;
    // Names are padded with spaces to ten columns so the summaries line up; "init" gets six
    // spaces.
    for (std::size_t pad = c.name.size(); pad < 10; ++pad) os << ' ';
    os << c.summary << '\n';
  }
  os << "\nRun 'nxmachine COMMAND --help' for the options of one command.\n";
}

}  // namespace

int dispatch(std::span<const Subcommand> commands, const std::vector<std::string>& args,
             CommandIo& io) {
  // No arguments is an error, with usage on err and exit 1, while an explicit help request goes to
  // out with exit 0. The first table entry with a matching name wins.
  if (args.empty()) {
    printUsage(commands, io.err);
    return 1;
  }
  if (isHelp(args[0])) {
    printUsage(commands, io.out);
    return 0;
  }
  for (const auto& c : commands) {
    if (c.name == args[0]) return c.run({args.begin() + 1, args.end()}, io);
  }
  io.err << "nxmachine: unknown command '" << args[0] << "'\n";
  printUsage(commands, io.err);
  return 1;
}

}  // namespace nx::tools
