/*
 * Parses the init options and checks the OS profile against the known profiles. It then asks the
 * machine library to create the machine at its root folder and turns each InitResult into a
 * message and an exit code. The help text and the unknown-profile error both list the profile
 * names.
 */
#include "init_command.h"

#include <ostream>

#include "nxwin/machine.h"
#include "nxwin/machine_setup.h"

namespace nx::tools {

namespace {

void printHelp(std::ostream& os) {
  os << "Usage: nxmachine init [--os PROFILE]\n"
        "Creates the machine named by NX_MACHINE (default profile win10).\n"
        "A directory that is already a machine is left unchanged.\n\n"
        "Profiles:";
  for (const auto& name : nx::machine::profileNames()) os << ' ' << name;
  os << '\n';
}

void listProfiles(std::ostream& os) {
  os << "Known profiles:";
  for (const auto& name : nx::machine::profileNames()) os << ' ' << name;
  os << '\n';
}

}  // namespace

int runInit(const std::vector<std::string>& args, CommandIo& io) {
  std::string profile = "win10";
  // Options are read left to right, so a later --os overrides an earlier one and --help anywhere
  // returns at once. A bare --os as the last argument falls through to the unexpected-argument
  // error.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      printHelp(io.out);
      return 0;
    }
    if (a == "--os" && i + 1 < args.size()) {
      profile = args[++i];
    } else if (a.starts_with("--os=")) {
      profile = a.substr(5);
    } else {
      io.err << "nxmachine init: unexpected argument '" << a << "'\n";
      printHelp(io.err);
      return 1;
    }
  }
  // The profile is checked first so that a typo is reported even on an existing machine.
  if (!nx::machine::findProfile(profile)) {
    io.err << "nxmachine init: unknown OS profile '" << profile << "'\n";
    listProfiles(io.err);
    return 1;
  }

  const auto dir = nx::machine::root();
  std::string error;
  // UnknownProfile is still handled although the profile was checked above. AlreadyMachine reports
  // the profile stored in the folder, which may differ from the one asked for.
  switch (nx::machine::initMachine(dir, profile, &error)) {
    case nx::machine::InitResult::Created:
      io.out << "Created machine " << dir.string() << " (profile " << profile << ").\n";
      return 0;
    case nx::machine::InitResult::AlreadyMachine:
      io.out << dir.string() << " is already a machine (profile "
             << nx::machine::readProfile(dir).name << "); nothing changed.\n";
      return 0;
    case nx::machine::InitResult::NotAMachine:
      io.err << "nxmachine init: " << dir.string()
             << " is not empty and is not a machine; refusing to use it.\n";
      return 1;
    case nx::machine::InitResult::UnknownProfile:
      io.err << "nxmachine init: unknown OS profile '" << profile << "'\n";
      listProfiles(io.err);
      return 1;
    case nx::machine::InitResult::Failed:
      break;
  }
  // Failed breaks out of the switch to here and uses initMachine's error text when it gave one.
  io.err << "nxmachine init: " << (error.empty() ? "cannot create the machine" : error) << '\n';
  return 1;
}

}  // namespace nx::tools
