/*
 * Lays, removes and reads the simulated suite on the current machine. installSuite first checks
 * that the root is a machine and that Nxinst.exe and NxSubMgr.dll exist in the given directory. It
 * then writes the suite's files through hostPath, which maps Windows paths to places on the
 * machine, and only after that the registry values and subscription products. removeSuite deletes
 * the registry trees before the folders. readSuiteState reads the same values back, together with
 * the protected ProductSetup record and the subscription products.
 */
#include "suite_command_layout.h"

#include <fstream>
#include <tuple>

#include "NxSubMgr.h"
#include "RegistryHelpers.h"
#include "StandInRegistry.h"
#include "SubscriptionManager.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"
#include "nxwin/registry.h"
#include "nxwin/text.h"

namespace fs = std::filesystem;

namespace nx::tools {

namespace {

constexpr const char16_t* kSuiteKey = u"SOFTWARE\\Norvex\\ZHQ";
constexpr const char16_t* kSubstituteKey = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute";
constexpr const char16_t* kQueryParamsKey = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams";
// Registry key names are case-insensitive, so the lower case here does not change which key is
// meant.
constexpr const char16_t* kOemKey = u"software\\norvex\\zhq\\oem";
constexpr const char16_t* kServerKey = u"CLSID\\{9BE8D7B2-329C-442A-A4AC-ABA9D7572602}";
constexpr const char16_t* kServerFile = u"NxSubMgr.dll";
constexpr const char16_t* kInstallerFolder = u"C:\\Program Files (x86)\\Common Files\\Norvex\\Installer";
constexpr const char16_t* kStandInRoot = u"SOFTWARE\\NxStandIns";

// The INF file of one direction: its install section sets the local OOBEv3 switch.
std::string infText(const char* direction, const char* value) {
  // Lines end in CRLF. value is the string written as OCEnable, and writeFiles passes 1 for on and
  // 0 for off.
  return std::string("; Switches the one-click activation flow (OOBEv3) ") + direction +
         ".\r\n"
         "[Version]\r\n"
         "Signature=\"$Windows NT$\"\r\n"
         "\r\n"
         "[DefaultInstall]\r\n"
         "AddReg=OOBEv3.AddReg\r\n"
         "\r\n"
         "[OOBEv3.AddReg]\r\n"
         "; 0x1000: the 64-bit registry view, where the suite keeps its query parameters\r\n"
         "HKLM,\"%QueryParams%\",\"OCEnable\",0x00001000,\"" +
         value +
         "\"\r\n"
         "\r\n"
         "[Strings]\r\n"
         "QueryParams=\"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams\"\r\n";
}

// For example, describe("cannot write", 5) gives "cannot write (error 5)".
std::string describe(const char* what, LSTATUS rc) { return std::string(what) + " (error " + std::to_string(rc) + ")"; }

std::optional<std::string> writeRegistry(const SuiteOptions& o) {
  using nx::standins::writeStringAt;
  const std::u16string server = std::u16string(kServerKey) + u"\\InprocServer32";
  // One row per string value. View 0 means the default view and KEY_WOW64_64KEY the 64-bit one,
  // matching where readSuiteState reads each value back.
  const struct {
    HKEY root;
    REGSAM view;
    const char16_t* key;
    const char16_t* name;
    std::u16string value;
  } values[] = {
      {HKEY_LOCAL_MACHINE, 0, kSubstituteKey, u"affid", o.affId + u"-" + o.buildId},
      {HKEY_LOCAL_MACHINE, 0, kSubstituteKey, u"Lang", o.lang},
      {HKEY_LOCAL_MACHINE, 0, kSubstituteKey, u"version2", o.version},
      {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kQueryParamsKey, u"OCEnable", o.oobe ? u"1" : u"0"},
      {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kSuiteKey, u"Install Dir", kSuiteFolder},
      {HKEY_CLASSES_ROOT, 0, server.c_str(), nullptr, std::u16string(kSuiteFolder) + kServerFile},
      {HKEY_CLASSES_ROOT, 0, server.c_str(), u"ThreadingModel", u"Apartment"},
  };
  // Stops at the first failed write, leaving earlier values in place. Products are set only after
  // every value is written.
  for (const auto& v : values)
    if (const DWORD rc = writeStringAt(v.root, v.view, v.key, v.name, v.value); rc != ERROR_SUCCESS)
      return describe("cannot write the suite's registry state", static_cast<LSTATUS>(rc));
  nx::standins::setSubscriptionProducts(o.products);
  return std::nullopt;
}

std::optional<std::string> copyStandIn(const fs::path& from, const std::u16string& to) {
  const auto host = nx::machine::hostPath(to);
  if (!host) return "no place on the machine for " + nx::text::toUtf8(to);
  std::error_code ec;
  // A failure to create the directories is not reported here; copy_file then fails and its error
  // is the one returned. Existing files are overwritten, so installing again replaces them.
  fs::create_directories(host->parent_path(), ec);
  if (!fs::copy_file(from, *host, fs::copy_options::overwrite_existing, ec))
    return "cannot copy " + from.string() + ": " + ec.message();
  return std::nullopt;
}

std::optional<std::string> writeFile(const std::u16string& to, const std::string& bytes) {
  const auto host = nx::machine::hostPath(to);
  if (!host) return "no place on the machine for " + nx::text::toUtf8(to);
  std::error_code ec;
  fs::create_directories(host->parent_path(), ec);
  // Binary mode keeps the CRLF line ends as given, and trunc replaces any earlier file.
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) return "cannot write " + host->string();
  return std::nullopt;
}

// Writes the two INF files and the resource file, then copies the DLL and the installer, stopping
// at the first error.
std::optional<std::string> writeFiles(const fs::path& standIns) {
  const std::u16string folder = kSuiteFolder;
  if (auto e = writeFile(folder + u"custom_uninstall\\nxocena.inf", infText("on", "1"))) return e;
  if (auto e = writeFile(folder + u"custom_uninstall\\nxocdis.inf", infText("off", "0"))) return e;
  // Any file of this name is the resource library; programs answer its calls themselves.
  if (auto e = writeFile(folder + u"NxRtMui.dll", "resource library stand-in\n")) return e;
  if (auto e = copyStandIn(standIns / "NxSubMgr.dll", folder + kServerFile)) return e;
  return copyStandIn(standIns / "Nxinst.exe", kInstallerPath);
}

// Errors are ignored, and a path with no place on the machine is skipped, so removing a missing
// folder is not a failure.
void removeFolder(const std::u16string& windowsPath) {
  if (const auto host = nx::machine::hostPath(windowsPath)) {
    std::error_code ec;
    fs::remove_all(*host, ec);
  }
}

}  // namespace

fs::path standInsDirectory() {
  // Takes the running program's path and uses a standins folder beside it when that folder holds
  // Nxinst.exe. Otherwise it falls back to NX_STANDINS_BUILD_DIR.
  char16_t self[1024] = {};
  if (GetModuleFileNameW(nullptr, self, 1024) > 0) {
    if (const auto host = nx::machine::hostPath(self)) {
      const fs::path beside = host->parent_path() / "standins";
      std::error_code ec;
      if (fs::exists(beside / "Nxinst.exe", ec)) return beside;
    }
  }
  return fs::path(NX_STANDINS_BUILD_DIR);
}

std::optional<std::string> installSuite(const SuiteOptions& options, const fs::path& standIns) {
  if (!nx::machine::isMachine(nx::machine::root()))
    return nx::machine::root().string() + " is not a machine; run 'nxmachine init' first";
  // Both files are checked before anything is written, so a missing build leaves the machine
  // unchanged.
  for (const char* name : {"Nxinst.exe", "NxSubMgr.dll"}) {
    std::error_code ec;
    if (!fs::exists(standIns / name, ec)) return "the stand-in " + (standIns / name).string() + " is not built";
  }
  if (auto e = writeFiles(standIns)) return e;
  return writeRegistry(options);
}

std::optional<std::string> removeSuite() {
  if (!nx::machine::isMachine(nx::machine::root()))
    return nx::machine::root().string() + " is not a machine; run 'nxmachine init' first";
  // The suite key is deleted in both the 64-bit and 32-bit views, the server's CLSID key in the
  // default view, and the tool's own records in the 64-bit view. The first failure stops the
  // removal before any folder is touched.
  for (const auto& [root, path, view] :
       {std::tuple{HKEY_LOCAL_MACHINE, std::u16string(kSuiteKey), KEY_WOW64_64KEY},
        std::tuple{HKEY_LOCAL_MACHINE, std::u16string(kSuiteKey), KEY_WOW64_32KEY},
        std::tuple{HKEY_CLASSES_ROOT, std::u16string(kServerKey), REGSAM{0}},
        std::tuple{HKEY_LOCAL_MACHINE, std::u16string(kStandInRoot), KEY_WOW64_64KEY}})
    if (const DWORD rc = nx::standins::deleteTreeAt(root, view, path); rc != ERROR_SUCCESS)
      return describe("cannot delete a key of the suite", static_cast<LSTATUS>(rc));
  removeFolder(kSuiteFolder);
  removeFolder(kInstallerFolder);
  return std::nullopt;
}

SuiteState readSuiteState() {
  SuiteState state;
  using nx::standins::readStringAt;
  state.folder = readStringAt(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kSuiteKey, u"Install Dir");
  state.affId = readStringAt(HKEY_LOCAL_MACHINE, 0, kSubstituteKey, u"affid");
  state.lang = readStringAt(HKEY_LOCAL_MACHINE, 0, kSubstituteKey, u"Lang");
  state.version = readStringAt(HKEY_LOCAL_MACHINE, 0, kSubstituteKey, u"version2");
  state.ocEnable = readStringAt(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kQueryParamsKey, u"OCEnable");
  // Either the folder or the affid value is enough to count the suite as installed.
  state.installed = state.folder.has_value() || state.affId.has_value();

  DWORD type = 0;
  DWORD value = 0;
  // The buffer holds exactly one DWORD. A zero return stores the number read; any other code is
  // kept as the error instead.
  DWORD size = sizeof(value);
  const DWORD rc = ReadRegistryValue(HKEY_LOCAL_MACHINE, kOemKey, u"ProductSetup", &type,
                                     reinterpret_cast<BYTE*>(&value), &size, REGOPT_PROTECTED);
  if (rc == 0)
    state.productSetup = value;
  else
    state.productSetupError = rc;

  // Each product listed by the subscription manager is paired with its committed properties.
  for (const auto& id : nx::standins::subscriptionAppList())
    state.products.push_back({id, nx::standins::committedProperties(id)});
  return state;
}

}  // namespace nx::tools
