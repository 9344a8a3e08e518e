// The implementation behind Granite::CRegKey: one open key of the wide registry API.
// The virtual members are declared in their slot order; CObfuscatedRegKeyImpl overrides
// QueryValue and SetValue, and every typed operation is built on those two, so a derived
// implementation changes how all values are stored.
#pragma once

#include <string>

#include "nxwin/registry.h"
#include "nxwin/types.h"

namespace Granite::internal {

class CRegKeyImpl {
 public:
  CRegKeyImpl() = default;
  CRegKeyImpl(const CRegKeyImpl&) = delete;
  CRegKeyImpl& operator=(const CRegKeyImpl&) = delete;

  // Slot 0: closes the key.
  virtual ~CRegKeyImpl();

  // Slots 1 and 2: the value access that every typed operation goes through.
  virtual LONG QueryValue(LPCWSTR valueName, DWORD* type, void* data, ULONG* bytes);
  virtual LONG SetValue(LPCWSTR valueName, DWORD type, const void* data, ULONG bytes);

  // Slots 3 to 8: typed writes.
  virtual LONG SetGUIDValue(LPCWSTR valueName, REFGUID guid);
  virtual LONG SetBinaryValue(LPCWSTR valueName, const void* data, ULONG bytes);
  virtual LONG SetDWORDValue(LPCWSTR valueName, DWORD value);
  virtual LONG SetQWORDValue(LPCWSTR valueName, ULONGLONG value);
  virtual LONG SetStringValue(LPCWSTR valueName, LPCWSTR value, DWORD type = REG_SZ);
  // `value` is a list of texts, each with its terminator, ending with an empty text.
  virtual LONG SetMultiStringValue(LPCWSTR valueName, LPCWSTR value);

  // Slots 9 to 15: typed reads.
  virtual LONG QueryGUIDValue(LPCWSTR valueName, GUID& guid);
  virtual LONG QueryBinaryValue(LPCWSTR valueName, void* data, ULONG* bytes);
  virtual LONG QueryDWORDValue(LPCWSTR valueName, DWORD& value);
  virtual LONG QueryQWORDValue(LPCWSTR valueName, ULONGLONG& value);
  virtual LONG QueryStringValue(LPCWSTR valueName, std::u16string& value);
  // `*chars` is the capacity of `value` in characters on entry, the characters of the
  // value (terminator included) on return.
  virtual LONG QueryStringValue(LPCWSTR valueName, LPWSTR value, ULONG* chars);
  virtual LONG QueryMultiStringValue(LPCWSTR valueName, LPWSTR value, ULONG* chars);

  // Slots 16 and 17.
  virtual LONG GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor,
                              LPDWORD bytes);
  virtual LONG SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor);

  // Slots 18 to 23: the key's lifecycle.
  virtual LONG Create(HKEY parent, LPCWSTR subKey, LPWSTR keyClass = nullptr,
                      DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_READ | KEY_WRITE,
                      LPSECURITY_ATTRIBUTES security = nullptr, LPDWORD disposition = nullptr);
  virtual LONG Open(HKEY parent, LPCWSTR subKey, REGSAM access = KEY_READ | KEY_WRITE);
  virtual LONG Close();
  virtual LONG Flush();
  virtual HKEY Detach();
  virtual void Attach(HKEY key);

  // Slots 24 to 29.
  virtual LONG EnumKey(DWORD index, LPWSTR name, LPDWORD nameLength,
                       FILETIME* lastWriteTime = nullptr);
  virtual LONG NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event,
                                    BOOL asynchronous = TRUE);
  virtual LONG DeleteSubKey(LPCWSTR subKey);
  virtual LONG RecurseDeleteKey(LPCWSTR subKey);
  virtual LONG DeleteValue(LPCWSTR valueName);
  virtual LONG GrantEveryoneAccess(bool recurse);

  // Slots 30 and 31: delete the key (and its subtree) when it is closed.
  virtual void SetDeleteOnClose(bool deleteOnClose);
  virtual bool GetDeleteOnClose() const;

  HKEY GetHandle() const { return m_hKey; }
  REGSAM GetView() const { return m_view; }

 protected:
  HKEY m_hKey = nullptr;
  REGSAM m_view = 0;  // KEY_WOW64_32KEY or KEY_WOW64_64KEY bits of the access mask
  bool m_deleteOnClose = false;

 private:
  // Takes a freshly opened or created key in place of the current one.
  void Take(HKEY key, REGSAM access);
};

// Tests switch machines within one process: forget the cached lookup of
// advapi32!RegDeleteKeyExW so that the next DeleteSubKey looks again.
void ResetRegDeleteKeyExLookup();

}  // namespace Granite::internal
