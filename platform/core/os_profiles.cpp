// The OS profiles a machine can be created with. Product versions are those of the
// kernel32.dll each release shipped (or of a common update level for it); the exports
// listed as missing are the ones the tool looks up by name that the release did not have.
#include "nxwin/machine.h"

namespace nx::machine {

namespace {

OsProfile makeProfile(std::string name, std::string productVersion, DWORD major, DWORD minor,
                      DWORD build, WORD servicePack, std::vector<std::string> missing,
                      DWORD platformId = 2) {
  OsProfile p;
  p.name = std::move(name);
  p.productVersion = std::move(productVersion);
  p.majorVersion = major;
  p.minorVersion = minor;
  p.buildNumber = build;
  p.servicePackMajor = servicePack;
  p.servicePackMinor = 0;
  p.platformId = platformId;
  p.missingExports = std::move(missing);
  return p;
}

std::vector<OsProfile> makeProfiles() {
  // SetDefaultDllDirectories arrived with the KB2533623 update of Windows 7 SP1 and is
  // built into Windows 8; LCIDToLocaleName with Vista; RegDeleteKeyExW with 64-bit XP /
  // Vista; IsWow64Process with XP SP2.
  const std::string noDllDirectories = "kernel32!SetDefaultDllDirectories";
  const std::string noLocaleNames = "kernel32!LCIDToLocaleName";
  const std::string noDeleteKeyEx = "advapi32!RegDeleteKeyExW";
  const std::string noWow64 = "kernel32!IsWow64Process";
  std::vector<OsProfile> all;
  all.push_back(OsProfile{});  // Windows 10: the defaults of OsProfile
  all.push_back(makeProfile("win81", "6.3.9600.17415", 6, 3, 9600, 0, {}));
  all.push_back(makeProfile("win8", "6.2.9200.16384", 6, 2, 9200, 0, {}));
  all.push_back(makeProfile("win7sp1", "6.1.7601.24214", 6, 1, 7601, 1, {}));
  all.push_back(makeProfile("win7", "6.1.7600.16385", 6, 1, 7600, 0, {noDllDirectories}));
  all.push_back(makeProfile("vistasp2", "6.0.6002.18005", 6, 0, 6002, 2, {noDllDirectories}));
  all.push_back(makeProfile("xpsp3", "5.1.2600.5512", 5, 1, 2600, 3,
                            {noDllDirectories, noLocaleNames, noDeleteKeyEx}));
  // Windows 98 Second Edition: the 9x family, which VerifyVersionInfoW tells by platform id.
  all.push_back(makeProfile("win98", "4.10.2222", 4, 10, 2222, 0,
                            {noDllDirectories, noLocaleNames, noDeleteKeyEx, noWow64}, 1));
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
