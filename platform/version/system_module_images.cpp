// The system modules a machine carries on its drive: resource-only PE images whose version
// resource gives the OS profile's product version, as the real system files would.
#include "nxwin/pe_image.h"
#include "nxwin/text.h"

namespace fs = std::filesystem;

namespace nx::version {

namespace {

struct ModuleInfo {
  const char* name;
  const char16_t* description;
};

// Each entry gives one DLL's file name, InternalName and FileDescription; the same list is written
// into both system folders and reported by systemModuleNames.
constexpr ModuleInfo kModules[] = {
    {"kernel32", u"Windows NT BASE API Client DLL"},
    {"advapi32", u"Advanced Windows 32 Base API"},
    {"ole32", u"Microsoft OLE for Windows"},
    {"oleaut32", u"OLEAUT32.DLL"},
    {"shell32", u"Windows Shell Common Dll"},
    {"shlwapi", u"Shell Light-weight Utility Library"},
    {"version", u"Version Checking and File Installation Libraries"},
    {"user32", u"Multi-User Windows USER API Client DLL"},
    {"ntdll", u"NT Layer DLL"},
};

// File and product version both take the profile's productVersion, so every module reports the OS
// profile's version; OriginalFilename adds ".dll" to the bare name, so "kernel32" gives
// "kernel32.dll".
VersionResource moduleResource(const ModuleInfo& m, const nx::machine::OsProfile& profile) {
  const std::u16string fileName = nx::text::fromUtf8(std::string(m.name) + ".dll");
  return VersionResource::forModule(
      profile.productVersion, profile.productVersion, VFT_DLL,
      {{u"CompanyName", u"Microsoft Corporation"},
       {u"FileDescription", m.description},
       {u"InternalName", nx::text::fromUtf8(m.name)},
       {u"OriginalFilename", fileName},
       {u"ProductName", u"Microsoft\u00AE Windows\u00AE Operating System"}});
}

}  // namespace

const std::vector<std::string>& systemModuleNames() {
  // Built once on the first call, in kModules order, and kept for the rest of the process, so the
  // returned reference stays valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const ModuleInfo& m : kModules) out.emplace_back(m.name);
    return out;
  }();
  return names;
}

bool writeSystemModules(const fs::path& machineRoot, const nx::machine::OsProfile& profile,
                        std::string* error) {
  const fs::path windows = nx::machine::driveC(machineRoot) / "Windows";
  // System32 receives PE32+ images and SysWOW64 PE32 images of the same modules.
  const struct {
    const char* folder;
    ImageKind kind;
  } targets[] = {{"System32", ImageKind::Pe32Plus}, {"SysWOW64", ImageKind::Pe32}};
  for (const auto& target : targets) {
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows up as the first module's write
    // failing below.
    fs::create_directories(windows / target.folder, ec);
    for (const ModuleInfo& m : kModules) {
      const fs::path file = windows / target.folder / (std::string(m.name) + ".dll");
      // The first file that cannot be written stops the run and leaves earlier files in place; its
      // path goes into *error only when a string was given.
      if (!writePeImage(file, moduleResource(m, profile), target.kind)) {
        if (error) *error = "cannot write " + file.string();
        return false;
      }
    }
  }
  return true;
}

}  // namespace nx::version
