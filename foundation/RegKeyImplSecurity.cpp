// GrantEveryoneAccess: adds a full-control entry for Everyone to a key's access list (and,
// on request, to every key below it). The security functions are taken from advapi32 by
// name, so that a system without them makes the call fail cleanly instead of the program.
#include <exception>
#include <vector>

#include "OSInfo.h"
#include "RegKeyImpl.h"
#include "nxwin/errors.h"
#include "nxwin/modules.h"
#include "nxwin/security.h"

namespace Granite::internal {

namespace {

constexpr DWORD kKeyNameChars = 256;

// True on the NT family; the 9x family has no key security to change. A kernel32 whose
// version cannot be read makes the proxy throw; the family is then taken to be NT, and the
// security calls themselves tell whether they work.
bool isNtPlatform() {
  try {
    OSInfoProxy<WinOSVersionAPI> osInfo;
    return osInfo.IsNTPlatform();
  } catch (const std::exception&) {
    return true;
  }
}

// The advapi32 functions this needs, resolved by name from the system directory.
class CSecurityApi {
 public:
  CSecurityApi() {
    m_module = LoadLibraryExW(u"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (m_module == nullptr) return;
    m_complete = Resolve(regGetKeySecurity, "RegGetKeySecurity") &&
                 Resolve(regSetKeySecurity, "RegSetKeySecurity") &&
                 Resolve(getSecurityDescriptorDacl, "GetSecurityDescriptorDacl") &&
                 Resolve(allocateAndInitializeSid, "AllocateAndInitializeSid") &&
                 Resolve(setEntriesInAclW, "SetEntriesInAclW") &&
                 Resolve(initializeSecurityDescriptor, "InitializeSecurityDescriptor") &&
                 Resolve(setSecurityDescriptorDacl, "SetSecurityDescriptorDacl") &&
                 Resolve(freeSid, "FreeSid");
  }
  ~CSecurityApi() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  CSecurityApi(const CSecurityApi&) = delete;
  CSecurityApi& operator=(const CSecurityApi&) = delete;

  bool complete() const { return m_complete; }

  decltype(&::RegGetKeySecurity) regGetKeySecurity = nullptr;
  decltype(&::RegSetKeySecurity) regSetKeySecurity = nullptr;
  decltype(&::GetSecurityDescriptorDacl) getSecurityDescriptorDacl = nullptr;
  decltype(&::AllocateAndInitializeSid) allocateAndInitializeSid = nullptr;
  decltype(&::SetEntriesInAclW) setEntriesInAclW = nullptr;
  decltype(&::InitializeSecurityDescriptor) initializeSecurityDescriptor = nullptr;
  decltype(&::SetSecurityDescriptorDacl) setSecurityDescriptorDacl = nullptr;
  decltype(&::FreeSid) freeSid = nullptr;

 private:
  template <class Fn>
  bool Resolve(Fn& fn, const char* name) {
    fn = procAs<Fn>(GetProcAddress(m_module, name));
    return fn != nullptr;
  }

  HMODULE m_module = nullptr;
  bool m_complete = false;
};

// Everyone (S-1-1-0), freed through the resolved FreeSid.
class CEveryoneSid {
 public:
  explicit CEveryoneSid(const CSecurityApi& api) : m_api(api) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    if (!m_api.allocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &m_sid)) {
      m_error = GetLastError();
      m_sid = nullptr;
    }
  }
  ~CEveryoneSid() {
    if (m_sid != nullptr) m_api.freeSid(m_sid);
  }
  CEveryoneSid(const CEveryoneSid&) = delete;
  CEveryoneSid& operator=(const CEveryoneSid&) = delete;

  PSID get() const { return m_sid; }
  DWORD error() const { return m_error; }

 private:
  const CSecurityApi& m_api;
  PSID m_sid = nullptr;
  DWORD m_error = ERROR_SUCCESS;
};

DWORD failure() {
  const DWORD e = GetLastError();
  return e != ERROR_SUCCESS ? e : ERROR_INVALID_FUNCTION;
}

// Merges the Everyone entry into one key's access list and stores the result.
DWORD grantOne(const CSecurityApi& api, HKEY key, PSID everyone) {
  DWORD size = 0;
  DWORD rc = static_cast<DWORD>(api.regGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size));
  if (rc != ERROR_INSUFFICIENT_BUFFER) return rc;
  if (size == 0) return ERROR_BAD_LENGTH;
  std::vector<BYTE> current(size);
  rc = static_cast<DWORD>(
      api.regGetKeySecurity(key, DACL_SECURITY_INFORMATION, current.data(), &size));
  if (rc != ERROR_SUCCESS) return rc;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!api.getSecurityDescriptorDacl(current.data(), &present, &dacl, &defaulted)) return failure();

  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = GENERIC_ALL;
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL merged = nullptr;
  rc = api.setEntriesInAclW(1, &entry, present ? dacl : nullptr, &merged);
  if (rc != ERROR_SUCCESS) return rc;

  SECURITY_DESCRIPTOR descriptor{};
  if (!api.initializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !api.setSecurityDescriptorDacl(&descriptor, TRUE, merged, FALSE)) {
    rc = failure();
  } else {
    rc = static_cast<DWORD>(api.regSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor));
  }
  LocalFree(merged);
  return rc;
}

// The key itself, then each subkey depth first. Subkeys that do not open are skipped.
DWORD grantTree(const CSecurityApi& api, HKEY key, REGSAM view, PSID everyone, bool recurse) {
  if (const DWORD rc = grantOne(api, key, everyone); rc != ERROR_SUCCESS) return rc;
  if (!recurse) return ERROR_SUCCESS;
  for (DWORD index = 0;; ++index) {
    char16_t name[kKeyNameChars];
    DWORD length = kKeyNameChars;
    const LONG rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_ALL_ACCESS | view, &child) != ERROR_SUCCESS) continue;
    const DWORD r = grantTree(api, child, view, everyone, true);
    RegCloseKey(child);
    if (r != ERROR_SUCCESS) return r;
  }
}

}  // namespace

LONG CRegKeyImpl::GrantEveryoneAccess(bool recurse) {
  if (m_hKey == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (!isNtPlatform()) return static_cast<LONG>(ERROR_SUCCESS);
  const CSecurityApi api;
  if (!api.complete()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  const CEveryoneSid everyone(api);
  if (everyone.get() == nullptr) return static_cast<LONG>(everyone.error());
  return static_cast<LONG>(grantTree(api, m_hKey, m_view, everyone.get(), recurse));
}

}  // namespace Granite::internal
