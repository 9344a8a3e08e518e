/*
 * Emulates the system DLLs as a fixed table of nine entries whose addresses are their handles, so
 * handle-to-module lookup is a scan of that table and nothing is ever loaded or freed. A second
 * table maps module and function names to this program's own functions. findSystemModule and
 * systemModuleOf yield the entry that handleOf and systemExport then work from. Only kernel32 and
 * advapi32 have exports listed, so a lookup in the other modules finds nothing.
 */
#include "system_modules.h"

#include <iterator>

#include "nxwin/locale.h"
#include "nxwin/modules.h"
#include "nxwin/registry.h"
#include "nxwin/security.h"
#include "nxwin/text.h"
#include "nxwin/version.h"

namespace nx::modules {

namespace {

// Their handles are the addresses of these entries.
const SystemModule kModules[] = {
    {u"kernel32"}, {u"advapi32"}, {u"ole32"},   {u"oleaut32"}, {u"shell32"},
    {u"shlwapi"},  {u"version"},  {u"user32"},  {u"ntdll"},
};

struct Export {
  std::u16string_view module;
  std::string_view function;
  FARPROC address;
};

template <class Fn>
FARPROC exported(Fn* function) {
  // Lets the table hold functions of differing signatures as one pointer type.
  return reinterpret_cast<FARPROC>(function);
}

// The functions that the tool looks up by name. Whether a machine offers one is up to
// its OS profile (GetProcAddress asks it).
const Export kExports[] = {
    {u"kernel32", "SetDefaultDllDirectories", exported(&SetDefaultDllDirectories)},
    {u"kernel32", "IsWow64Process", exported(&IsWow64Process)},
    {u"kernel32", "LCIDToLocaleName", exported(&LCIDToLocaleName)},
    {u"advapi32", "RegDeleteKeyExW", exported(&RegDeleteKeyExW)},
    {u"advapi32", "RegGetKeySecurity", exported(&RegGetKeySecurity)},
    {u"advapi32", "RegSetKeySecurity", exported(&RegSetKeySecurity)},
    {u"advapi32", "GetSecurityDescriptorDacl", exported(&GetSecurityDescriptorDacl)},
    {u"advapi32", "AllocateAndInitializeSid", exported(&AllocateAndInitializeSid)},
    {u"advapi32", "SetEntriesInAclW", exported(&SetEntriesInAclW)},
    {u"advapi32", "InitializeSecurityDescriptor", exported(&InitializeSecurityDescriptor)},
    {u"advapi32", "SetSecurityDescriptorDacl", exported(&SetSecurityDescriptorDacl)},
    {u"advapi32", "FreeSid", exported(&FreeSid)},
};

}  // namespace

const SystemModule* findSystemModule(std::u16string_view fileName) {
  for (const auto& m : kModules) {
    // The ".dll" suffix is required: "KERNEL32.DLL" matches, while a bare "kernel32" does not.
    const std::u16string withExtension = std::u16string(m.name) + u".dll";
    if (nx::text::equalsIgnoreCase(fileName, withExtension)) return &m;
  }
  return nullptr;
}

const SystemModule* systemModuleOf(HMODULE module) {
  for (const auto& m : kModules)
    if (handleOf(m) == module) return &m;
  return nullptr;
}

HMODULE handleOf(const SystemModule& module) {
  return reinterpret_cast<HMODULE>(const_cast<SystemModule*>(&module));
}

FARPROC systemExport(const SystemModule& module, std::string_view function) {
  for (const auto& e : kExports)
    if (e.module == module.name && e.function == function) return e.address;
  return nullptr;
}

}  // namespace nx::modules
