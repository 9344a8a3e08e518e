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
constexpr const char16_t* kOemKey = u"software\\norvex\\zhq\\oem";
constexpr const char16_t* kServerKey = u"CLSID\\{9BE8D7B2-329C-442A-A4AC-ABA9D7572602}";
constexpr const char16_t* kServerFile = u"NxSubMgr.dll";
constexpr const char16_t* kInstallerFolder = u"C:\\Program Files (x86)\\Common Files\\Norvex\\Installer";
constexpr const char16_t* kStandInRoot = u"SOFTWARE\\NxStandIns";

// The INF file of one direction: its install section sets the local OOBEv3 switch.
std::string infText(const char* direction, const char* value) {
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

class Key {
 public:
  Key(HKEY root, const std::u16string& path, REGSAM view, bool create) {
    rc_ = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view,
                                   nullptr, &key_, nullptr)
                 : RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key_);
    if (rc_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  LSTATUS rc() const { return rc_; }

  LSTATUS setString(const char16_t* name, const std::u16string& text) {
    if (!key_) return rc_;
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }
  std::optional<std::u16string> getString(const char16_t* name) {
    if (!key_) return std::nullopt;
    char16_t buffer[1024] = {};
    DWORD bytes = sizeof(buffer) - sizeof(char16_t);
    DWORD type = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
      return std::nullopt;
    return std::u16string(buffer);
  }

 private:
  HKEY key_ = nullptr;
  LSTATUS rc_ = ERROR_SUCCESS;
};

std::string describe(const char* what, LSTATUS rc) { return std::string(what) + " (error " + std::to_string(rc) + ")"; }

std::optional<std::string> writeRegistry(const SuiteOptions& o) {
  {
    Key substitute(HKEY_LOCAL_MACHINE, kSubstituteKey, 0, true);
    for (const auto& [name, value] : {std::pair{u"affid", o.affId + u"-" + o.buildId}, std::pair{u"Lang", o.lang},
                                      std::pair{u"version2", o.version}})
      if (const LSTATUS rc = substitute.setString(name, value); rc != ERROR_SUCCESS)
        return describe("cannot write the suite's state", rc);
  }
  if (const LSTATUS rc = Key(HKEY_LOCAL_MACHINE, kQueryParamsKey, KEY_WOW64_64KEY, true)
                             .setString(u"OCEnable", o.oobe ? u"1" : u"0");
      rc != ERROR_SUCCESS)
    return describe("cannot write OCEnable", rc);
  if (const LSTATUS rc = Key(HKEY_LOCAL_MACHINE, kSuiteKey, KEY_WOW64_64KEY, true).setString(u"Install Dir", kSuiteFolder);
      rc != ERROR_SUCCESS)
    return describe("cannot write the install folder", rc);
  {
    Key server(HKEY_CLASSES_ROOT, std::u16string(kServerKey) + u"\\InprocServer32", 0, true);
    if (const LSTATUS rc = server.setString(nullptr, std::u16string(kSuiteFolder) + kServerFile); rc != ERROR_SUCCESS)
      return describe("cannot register the subscription manager", rc);
    server.setString(u"ThreadingModel", u"Apartment");
  }
  nx::standins::setSubscriptionProducts(o.products);
  return std::nullopt;
}

std::optional<std::string> copyStandIn(const fs::path& from, const std::u16string& to) {
  const auto host = nx::machine::hostPath(to);
  if (!host) return "no place on the machine for " + nx::text::toUtf8(to);
  std::error_code ec;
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
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) return "cannot write " + host->string();
  return std::nullopt;
}

std::optional<std::string> writeFiles(const fs::path& standIns) {
  const std::u16string folder = kSuiteFolder;
  if (auto e = writeFile(folder + u"custom_uninstall\\nxocena.inf", infText("on", "1"))) return e;
  if (auto e = writeFile(folder + u"custom_uninstall\\nxocdis.inf", infText("off", "0"))) return e;
  // Any file of this name is the resource library; programs answer its calls themselves.
  if (auto e = writeFile(folder + u"NxRtMui.dll", "resource library stand-in\n")) return e;
  if (auto e = copyStandIn(standIns / "NxSubMgr.dll", folder + kServerFile)) return e;
  return copyStandIn(standIns / "Nxinst.exe", kInstallerPath);
}

void removeFolder(const std::u16string& windowsPath) {
  if (const auto host = nx::machine::hostPath(windowsPath)) {
    std::error_code ec;
    fs::remove_all(*host, ec);
  }
}

LSTATUS deleteTree(HKEY root, const std::u16string& path, REGSAM view) {
  const std::size_t slash = path.rfind(u'\\');
  HKEY parent = nullptr;
  LSTATUS rc = RegOpenKeyExW(root, path.substr(0, slash).c_str(), 0, KEY_ALL_ACCESS | view, &parent);
  if (rc == ERROR_SUCCESS) {
    rc = SHDeleteKeyW(parent, path.substr(slash + 1).c_str());
    RegCloseKey(parent);
  }
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

fs::path standInsDirectory() {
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
  for (const auto& [root, path, view] :
       {std::tuple{HKEY_LOCAL_MACHINE, std::u16string(kSuiteKey), KEY_WOW64_64KEY},
        std::tuple{HKEY_LOCAL_MACHINE, std::u16string(kSuiteKey), KEY_WOW64_32KEY},
        std::tuple{HKEY_CLASSES_ROOT, std::u16string(kServerKey), REGSAM{0}},
        std::tuple{HKEY_LOCAL_MACHINE, std::u16string(kStandInRoot), KEY_WOW64_64KEY}})
    if (const LSTATUS rc = deleteTree(root, path, view); rc != ERROR_SUCCESS)
      return describe("cannot delete a key of the suite", rc);
  removeFolder(kSuiteFolder);
  removeFolder(kInstallerFolder);
  return std::nullopt;
}

SuiteState readSuiteState() {
  SuiteState state;
  state.folder = Key(HKEY_LOCAL_MACHINE, kSuiteKey, KEY_WOW64_64KEY, false).getString(u"Install Dir");
  Key substitute(HKEY_LOCAL_MACHINE, kSubstituteKey, 0, false);
  state.affId = substitute.getString(u"affid");
  state.lang = substitute.getString(u"Lang");
  state.version = substitute.getString(u"version2");
  state.ocEnable = Key(HKEY_LOCAL_MACHINE, kQueryParamsKey, KEY_WOW64_64KEY, false).getString(u"OCEnable");
  state.installed = state.folder.has_value() || state.affId.has_value();

  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const DWORD rc = ReadRegistryValue(HKEY_LOCAL_MACHINE, kOemKey, u"ProductSetup", &type,
                                     reinterpret_cast<BYTE*>(&value), &size, REGOPT_PROTECTED);
  if (rc == 0)
    state.productSetup = value;
  else
    state.productSetupError = rc;

  for (const auto& id : nx::standins::subscriptionAppList())
    state.products.push_back({id, nx::standins::committedProperties(id)});
  return state;
}

}  // namespace nx::tools
