// What every nxmachine subcommand gets: its arguments and the process's streams, so that
// tests can run a subcommand in-process and read back what it printed.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nx::tools {

struct CommandIo {
  std::istream& in;   // answers to Yes/No questions
  std::ostream& out;  // normal output (UTF-8, \n line ends)
  std::ostream& err;  // error messages
};

// Runs one subcommand; `args` excludes the program and subcommand names. Returns the exit code.
using CommandFn = int (*)(const std::vector<std::string>& args, CommandIo& io);

struct Subcommand {
  std::string_view name;
  std::string_view summary;  // one line for `nxmachine --help`
  CommandFn run;
};

// Picks the subcommand named by args[0] and runs it with the rest; answers --help itself.
int dispatch(std::span<const Subcommand> commands, const std::vector<std::string>& args,
             CommandIo& io);

}  // namespace nx::tools
