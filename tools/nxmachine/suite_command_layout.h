// The simulated suite that `nxmachine suite` lays on a machine: its registry state, its
// folder with the INF files, the installer and the resource library, and the subscription
// manager's registration with its products.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nxwin/types.h"

namespace nx::tools {

struct SuiteOptions {
  std::u16string affId = u"1234";
  std::u16string buildId = u"5678";
  std::u16string lang = u"en-us";
  std::u16string version = u"22.1.0.123";
  bool oobe = false;
  std::vector<std::u16string> products = {u"ZHQ", u"NXAV", u"NXFW"};
};

inline constexpr const char16_t* kSuiteFolder = u"C:\\Program Files\\Norvex\\ZHQ\\";
inline constexpr const char16_t* kInstallerPath =
    u"C:\\Program Files (x86)\\Common Files\\Norvex\\Installer\\Nxinst.exe";

// Where the built stand-ins are: "standins" beside the running program, else the build's.
std::filesystem::path standInsDirectory();

// Lays the suite; an error message, or nothing on success. Laying it again overwrites.
std::optional<std::string> installSuite(const SuiteOptions& options, const std::filesystem::path& standIns);
// Takes away everything installSuite laid (the tool's own records under the suite's key
// go with it); an error message, or nothing.
std::optional<std::string> removeSuite();

struct SuiteState {
  bool installed = false;
  std::optional<std::u16string> folder;
  std::optional<std::u16string> ocEnable;
  std::optional<std::u16string> affId;
  std::optional<std::u16string> lang;
  std::optional<std::u16string> version;
  // The "ProductSetup" protected record: its number, or the error reading it gave.
  std::optional<DWORD> productSetup;
  DWORD productSetupError = 0;
  struct Product {
    std::u16string id;
    std::vector<std::pair<std::u16string, std::u16string>> properties;
  };
  std::vector<Product> products;
};
SuiteState readSuiteState();

}  // namespace nx::tools
