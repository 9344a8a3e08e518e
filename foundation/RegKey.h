// Granite::CRegKey: one registry key behind a virtual interface. Every operation forwards
// to a shared, reference-counted implementation (internal::CRegKeyImpl, or a derived one
// such as CObfuscatedRegKeyImpl); the virtual members are declared in their slot order.
//
// Every operation returns a Win32 code: the registry call's, or ERROR_INVALID_PARAMETER
// when no key is open or an argument is missing, ERROR_INVALID_DATA for a value of the
// wrong type or shape, ERROR_MORE_DATA / ERROR_INSUFFICIENT_BUFFER for a short buffer.
#pragma once

#include <memory>
#include <string>

#include "RegKeyImpl.h"

namespace Granite {

class CRegKey {
 public:
  CRegKey();
  // Shares `impl`; an empty pointer gets a fresh CRegKeyImpl.
  explicit CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl);
  // Closing is part of destruction, and key objects that share one implementation share
  // its handle: an implicit copy would close the other's key when it goes. Share an
  // implementation explicitly through the constructor above instead.
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;

  // Slot 0: closes the key, then releases the implementation.
  virtual ~CRegKey();

  virtual LONG QueryValue(LPCWSTR valueName, DWORD* type, void* data, ULONG* bytes);
  virtual LONG SetValue(LPCWSTR valueName, DWORD type, const void* data, ULONG bytes);
  virtual LONG SetGUIDValue(LPCWSTR valueName, REFGUID guid);
  virtual LONG SetBinaryValue(LPCWSTR valueName, const void* data, ULONG bytes);
  virtual LONG SetDWORDValue(LPCWSTR valueName, DWORD value);
  virtual LONG SetQWORDValue(LPCWSTR valueName, ULONGLONG value);
  virtual LONG SetStringValue(LPCWSTR valueName, LPCWSTR value, DWORD type = REG_SZ);
  virtual LONG SetMultiStringValue(LPCWSTR valueName, LPCWSTR value);
  virtual LONG QueryGUIDValue(LPCWSTR valueName, GUID& guid);
  virtual LONG QueryBinaryValue(LPCWSTR valueName, void* data, ULONG* bytes);
  virtual LONG QueryDWORDValue(LPCWSTR valueName, DWORD& value);
  virtual LONG QueryQWORDValue(LPCWSTR valueName, ULONGLONG& value);
  virtual LONG QueryStringValue(LPCWSTR valueName, std::u16string& value);
  virtual LONG QueryStringValue(LPCWSTR valueName, LPWSTR value, ULONG* chars);
  virtual LONG QueryMultiStringValue(LPCWSTR valueName, LPWSTR value, ULONG* chars);
  virtual LONG GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor,
                              LPDWORD bytes);
  virtual LONG SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor);
  virtual LONG Create(HKEY parent, LPCWSTR subKey, LPWSTR keyClass = nullptr,
                      DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_READ | KEY_WRITE,
                      LPSECURITY_ATTRIBUTES security = nullptr, LPDWORD disposition = nullptr);
  virtual LONG Open(HKEY parent, LPCWSTR subKey, REGSAM access = KEY_READ | KEY_WRITE);
  virtual LONG Flush();
  virtual LONG EnumKey(DWORD index, LPWSTR name, LPDWORD nameLength,
                       FILETIME* lastWriteTime = nullptr);
  virtual LONG NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event,
                                    BOOL asynchronous = TRUE);
  virtual LONG DeleteSubKey(LPCWSTR subKey);
  virtual LONG RecurseDeleteKey(LPCWSTR subKey);
  virtual LONG DeleteValue(LPCWSTR valueName);
  virtual LONG GrantEveryoneAccess(bool recurse);

  LONG Close();
  HKEY Detach();
  void Attach(HKEY key);

  // The open key, or null.
  HKEY GetHandle() const;

 protected:
  std::shared_ptr<internal::CRegKeyImpl> m_impl;
};

}  // namespace Granite
