// Deleting subkeys: DeleteSubKey with the view-aware RegDeleteKeyExW where advapi32 has it,
// and the depth-first RecurseDeleteKey.
#include <atomic>

#include "RegKeyImpl.h"
#include "nxwin/errors.h"
#include "nxwin/modules.h"

namespace Granite::internal {

namespace {

using RegDeleteKeyExWFn = decltype(&::RegDeleteKeyExW);

// Access for the temporary key of RecurseDeleteKey: KEY_READ | KEY_SET_VALUE |
// KEY_CREATE_SUB_KEY, plus the view bits of the key it starts from.
constexpr REGSAM kRecurseAccess = 0x2001F;
// Key names are at most 255 characters.
constexpr DWORD kKeyNameChars = 256;

// The process-wide result of looking up RegDeleteKeyExW. Systems before 64-bit XP lack it.
// Two threads that look at the same time find the same answer, so a race only repeats
// the lookup.
std::atomic<bool> g_lookedUp{false};
std::atomic<RegDeleteKeyExWFn> g_regDeleteKeyExW{nullptr};

RegDeleteKeyExWFn regDeleteKeyExW() {
  if (!g_lookedUp.load(std::memory_order_acquire)) {
    RegDeleteKeyExWFn fn = nullptr;
    if (HMODULE advapi = GetModuleHandleW(u"Advapi32.dll"))
      fn = procAs<RegDeleteKeyExWFn>(GetProcAddress(advapi, "RegDeleteKeyExW"));
    g_regDeleteKeyExW.store(fn, std::memory_order_relaxed);
    g_lookedUp.store(true, std::memory_order_release);
  }
  return g_regDeleteKeyExW.load(std::memory_order_relaxed);
}

}  // namespace

void ResetRegDeleteKeyExLookup() {
  g_lookedUp.store(false, std::memory_order_release);
  g_regDeleteKeyExW.store(nullptr, std::memory_order_relaxed);
}

LONG CRegKeyImpl::DeleteSubKey(LPCWSTR subKey) {
  if (m_hKey == nullptr || subKey == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (RegDeleteKeyExWFn deleteKeyEx = regDeleteKeyExW()) return deleteKeyEx(m_hKey, subKey, m_view, 0);
  return RegDeleteKeyW(m_hKey, subKey);
}

LONG CRegKeyImpl::RecurseDeleteKey(LPCWSTR subKey) {
  if (m_hKey == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  CRegKeyImpl key;
  if (const LONG rc = key.Open(m_hKey, subKey, m_view | kRecurseAccess); rc != ERROR_SUCCESS)
    return rc;
  // Each pass deletes the first child, so index 0 always names the next one.
  for (;;) {
    char16_t name[kKeyNameChars];
    DWORD length = kKeyNameChars;
    const LONG rc = key.EnumKey(0, name, &length);
    if (rc == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    if (rc != ERROR_SUCCESS) return rc;
    if (const LONG r = key.RecurseDeleteKey(name); r != ERROR_SUCCESS) return r;
  }
  key.Close();
  return DeleteSubKey(subKey);
}

}  // namespace Granite::internal
