/*
 * Runs the trust subcommand. It first checks that the current root is a machine directory. It then
 * either adds the CA certificates of one PEM file and prints each one added, or prints the extra
 * roots already trusted. Returns 0 on success and 1 on any usage or library error.
 */
#include "trust_command.h"

#include <ostream>

#include "nxwin/machine.h"
#include "nxwin/net_machine.h"

namespace nx::tools {

namespace {

void printHelp(std::ostream& os) {
  os << "Usage: nxmachine trust add FILE.pem\n"
        "       nxmachine trust list\n"
        "Adds CA certificates (PEM) to the roots this machine trusts for HTTPS, next to the\n"
        "system's, or lists them. Only certificates that may sign others are accepted.\n";
}

void printRoot(std::ostream& os, const nx::net::TrustedRoot& root) {
  os << root.subject << "\n  sha256 " << root.sha256 << "\n  valid until " << root.notAfter << '\n';
}

}  // namespace

int runTrust(const std::vector<std::string>& args, CommandIo& io) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // No arguments is a usage error, so help goes to the error stream with status 1; an explicit
    // help request goes to standard output with 0.
    printHelp(args.empty() ? io.err : io.out);
    return args.empty() ? 1 : 0;
  }
  const auto root = nx::machine::root();
  if (!nx::machine::isMachine(root)) {
    io.err << "nxmachine trust: " << root.string() << " is not a machine (run 'nxmachine init')\n";
    return 1;
  }
  // Each form needs an exact argument count: "add" with two files falls through to the usage error
  // below.
  if (args[0] == "add" && args.size() == 2) {
    std::string error;
    const auto added = nx::net::addTrustedRoots(root, args[1], &error);
    if (!added) {
      io.err << "nxmachine trust: " << error << '\n';
      return 1;
    }
    for (const auto& certificate : *added) {
      io.out << "Trusted ";
      printRoot(io.out, certificate);
    }
    return 0;
  }
  if (args[0] == "list" && args.size() == 1) {
    const auto roots = nx::net::listTrustedRoots(root);
    if (roots.empty()) io.out << "No roots besides the system's.\n";
    for (const auto& certificate : roots) printRoot(io.out, certificate);
    return 0;
  }
  io.err << "nxmachine trust: unexpected arguments\n";
  printHelp(io.err);
  return 1;
}

}  // namespace nx::tools
