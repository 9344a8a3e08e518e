/*
 * Runs the service subcommand. With no arguments it prints the origin recorded on the machine, if
 * any, beside the built-in one, followed by the full service URL. set parses and stores a new
 * origin, and reset removes the stored one. Help is answered before the machine check; every other
 * form first requires the current root to be a machine.
 */
#include "service_command.h"

#include <ostream>

#include "ServiceEndpoint.h"
#include "nxwin/machine.h"
#include "nxwin/net_machine.h"
#include "nxwin/text.h"

namespace nx::tools {

namespace {

void printHelp(std::ostream& os) {
  os << "Usage: nxmachine service                       show the service origin\n"
        "       nxmachine service set https://HOST:PORT  use another origin (staging, tests)\n"
        "       nxmachine service reset                  return to the built-in origin\n";
}

std::string builtInOrigin() {
  return nx::text::toUtf8(service_endpoint::kScheme) + "://" + nx::text::toUtf8(service_endpoint::kHost) + ":" +
         std::to_string(service_endpoint::kPort);
}

}  // namespace

int runService(const std::vector<std::string>& args, CommandIo& io) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    printHelp(io.out);
    return 0;
  }
  const auto root = nx::machine::root();
  if (!nx::machine::isMachine(root)) {
    io.err << "nxmachine service: " << root.string() << " is not a machine (run 'nxmachine init')\n";
    return 1;
  }
  // With an origin stored on the machine, both it and the built-in one are shown; otherwise only
  // the built-in one.
  if (args.empty()) {
    if (const auto origin = nx::net::readServiceOrigin(root)) {
      io.out << nx::net::formatServiceOrigin(*origin) << " (set on this machine; built-in "
             << builtInOrigin() << ")\n";
    } else {
      io.out << builtInOrigin() << " (built-in)\n";
    }
    io.out << "URL " << nx::text::toUtf8(service_endpoint::serviceUrl()) << '\n';
    return 0;
  }
  // set takes exactly one more argument; any other count falls through to the unexpected-arguments
  // error.
  if (args[0] == "set" && args.size() == 2) {
    std::string error;
    // On failure the reason is left in error and printed after the rejected text.
    const auto origin = nx::net::parseServiceOrigin(args[1], &error);
    if (!origin) {
      io.err << "nxmachine service: '" << args[1] << "': " << error << '\n';
      return 1;
    }
    if (!nx::net::writeServiceOrigin(root, *origin)) {
      io.err << "nxmachine service: cannot write " << nx::net::serviceOriginPath(root).string() << '\n';
      return 1;
    }
    io.out << "Service origin " << nx::net::formatServiceOrigin(*origin) << '\n';
    return 0;
  }
  // reset takes no further argument. On success it prints the built-in origin, since that is what
  // applies afterwards.
  if (args[0] == "reset" && args.size() == 1) {
    if (!nx::net::resetServiceOrigin(root)) {
      io.err << "nxmachine service: cannot remove " << nx::net::serviceOriginPath(root).string() << '\n';
      return 1;
    }
    io.out << "Service origin " << builtInOrigin() << " (built-in)\n";
    return 0;
  }
  io.err << "nxmachine service: unexpected arguments\n";
  printHelp(io.err);
  return 1;
}

}  // namespace nx::tools
