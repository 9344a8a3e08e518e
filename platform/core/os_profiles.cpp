// The OS profiles a machine can be created with.
#include "nxwin/machine.h"

namespace nx::machine {

namespace {

std::vector<OsProfile> makeProfiles() {
  std::vector<OsProfile> all;
  OsProfile win10;  // the defaults of OsProfile
  all.push_back(win10);
  return all;
}

const std::vector<OsProfile>& profiles() {
  static const std::vector<OsProfile> all = makeProfiles();
  return all;
}

}  // namespace

std::optional<OsProfile> findProfile(std::string_view name) {
  for (const auto& p : profiles())
    if (p.name == name) return p;
  return std::nullopt;
}

std::vector<std::string> profileNames() {
  std::vector<std::string> names;
  for (const auto& p : profiles()) names.push_back(p.name);
  return names;
}

}  // namespace nx::machine
