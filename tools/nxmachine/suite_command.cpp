/*
 * Parses the suite subcommand and prints its results. install turns its options into SuiteOptions
 * for installSuite, and remove calls removeSuite. No arguments prints readSuiteState together with
 * the recorded Nxinst.exe invocations. Each path returns 0 on success and 1 with a message on
 * stderr. Help text goes to stdout when asked for and to stderr after an error.
 */
#include "suite_command.h"

#include <ostream>

#include "InstallerStandIn.h"
#include "suite_command_layout.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"

namespace nx::tools {

namespace {

void printHelp(std::ostream& os) {
  os << "Usage: nxmachine suite install [--affid A] [--build B] [--lang L] [--version V]\n"
        "                               [--oobe on|off] [--products P1,P2,...]\n"
        "       nxmachine suite remove\n"
        "       nxmachine suite\n"
        "Lays a simulated suite on the machine named by NX_MACHINE: its registry state, its\n"
        "folder C:\\Program Files\\Norvex\\ZHQ with custom_uninstall\\nxocena.inf and\n"
        "nxocdis.inf, the installer ...\\Common Files\\Norvex\\Installer\\Nxinst.exe, the\n"
        "resource library and the subscription manager with its products. Without\n"
        "arguments, shows the suite's state and the installer's invocations.\n\n"
        "Defaults: --affid 1234 --build 5678 --lang en-us --version 22.1.0.123 --oobe off\n"
        "          --products ZHQ,NXAV,NXFW\n";
}

// Splits on commas and drops empty pieces, so "A,,B," gives A and B and an empty list gives no
// items. The loop runs while start <= size, so a last item without a trailing comma is still kept.
std::vector<std::u16string> splitList(const std::string& list) {
  std::vector<std::u16string> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) items.push_back(nx::text::fromUtf8(list.substr(start, comma - start)));
    start = comma + 1;
  }
  return items;
}

int install(const std::vector<std::string>& args, CommandIo& io) {
  SuiteOptions options;
  // Starts at 1 because args[0] is the word install. Every option takes the following argument as
  // its value, so an option in last place is refused.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help wins only if it is reached before an erroneous option.
    if (a == "--help" || a == "-h") {
      printHelp(io.out);
      return 0;
    }
    if (i + 1 >= args.size()) {
      io.err << "nxmachine suite install: '" << a << "' needs a value or is unknown\n";
      printHelp(io.err);
      return 1;
    }
    const std::string& v = args[++i];
    if (a == "--affid") {
      options.affId = nx::text::fromUtf8(v);
    } else if (a == "--build") {
      options.buildId = nx::text::fromUtf8(v);
    } else if (a == "--lang") {
      options.lang = nx::text::fromUtf8(v);
    } else if (a == "--version") {
      options.version = nx::text::fromUtf8(v);
    } else if (a == "--oobe" && (v == "on" || v == "off")) {
      options.oobe = v == "on";
    } else if (a == "--products") {
      options.products = splitList(v);
    } else {
      io.err << "nxmachine suite install: unexpected argument '" << a << ' ' << v << "'\n";
      printHelp(io.err);
      return 1;
    }
  }
  // standInsDirectory picks the directory that Nxinst.exe and NxSubMgr.dll are copied from.
  if (const auto error = installSuite(options, standInsDirectory())) {
    io.err << "nxmachine suite install: " << *error << '\n';
    return 1;
  }
  io.out << "Laid the suite on " << nx::machine::root().string() << " (OOBEv3 " << (options.oobe ? "on" : "off")
         << ", " << options.products.size() << " products).\n";
  return 0;
}

std::string text(const std::optional<std::u16string>& value) {
  return value ? nx::text::toUtf8(*value) : std::string("(not set)");
}

// Arguments as a command line would show them: quoted when they hold blanks.
std::string joinArguments(const std::vector<std::u16string>& arguments) {
  std::string line;
  for (const auto& a : arguments) {
    const std::string s = nx::text::toUtf8(a);
    if (!line.empty()) line += ' ';
    // Empty arguments are quoted too, so /s, a b and an empty argument print as /s "a b" "".
    line += s.find_first_of(" \t") == std::string::npos && !s.empty() ? s : '"' + s + '"';
  }
  return line;
}

int show(CommandIo& io) {
  const SuiteState state = readSuiteState();
  if (!state.installed) {
    io.out << "No suite on this machine ('nxmachine suite install' lays one).\n";
  } else {
    io.out << "Suite folder:   " << text(state.folder) << '\n'
           << "OOBEv3:         " << (state.ocEnable == std::u16string(u"1") ? "on" : "off") << " (OCEnable "
           << text(state.ocEnable) << ")\n"
           << "affid:          " << text(state.affId) << '\n'
           << "Lang:           " << text(state.lang) << '\n'
           << "version2:       " << text(state.version) << '\n';
  }
  io.out << "ProductSetup:   ";
  // Prints the record's number when it could be read. Error 2 prints as not set, and any other
  // error with its code.
  if (state.productSetup)
    io.out << *state.productSetup << " (protected record)\n";
  else if (state.productSetupError == 2)
    io.out << "(not set)\n";
  else
    io.out << "(unreadable, error " << state.productSetupError << ")\n";
  io.out << "Products:\n";
  if (state.products.empty()) io.out << "  (none)\n";
  for (const auto& p : state.products) {
    io.out << "  " << nx::text::toUtf8(p.id);
    for (const auto& [name, value] : p.properties) io.out << "  " << nx::text::toUtf8(name) << '=' << nx::text::toUtf8(value);
    io.out << '\n';
  }
  io.out << "Installer runs:\n";
  const auto runs = nx::standins::installerInvocations();
  if (runs.empty()) io.out << "  (none)\n";
  for (const auto& run : runs) {
    io.out << "  " << nx::text::toUtf8(run.id) << "  Nxinst.exe " << joinArguments(run.arguments) << "\n        ";
    // An invocation without an exit code is reported as unfinished.
    if (run.exitCode)
      io.out << "exit code " << *run.exitCode << ", " << run.applied << " registry line(s) applied\n";
    else
      io.out << "did not finish\n";
  }
  return 0;
}

}  // namespace

int runSuite(const std::vector<std::string>& args, CommandIo& io) {
  // No arguments shows the state; the help check also accepts the bare word help.
  if (args.empty()) return show(io);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printHelp(io.out);
    return 0;
  }
  if (args[0] == "install") return install(args, io);
  // remove takes no further arguments; remove with extras reaches the unexpected-argument error.
  if (args[0] == "remove" && args.size() == 1) {
    if (const auto error = removeSuite()) {
      io.err << "nxmachine suite remove: " << *error << '\n';
      return 1;
    }
    io.out << "Removed the suite from " << nx::machine::root().string() << ".\n";
    return 0;
  }
  io.err << "nxmachine suite: unexpected argument '" << args[0] << "'\n";
  printHelp(io.err);
  return 1;
}

}  // namespace nx::tools
