/*
 * Implements the registry operations behind CRegKey on one HKEY, plus the WOW64 view bits it was
 * opened with and a delete-on-close flag. Every call first checks for an open handle. Typed
 * setters funnel into SetValue and typed queries into QueryValue, then check the stored type and
 * size, so a mismatched value reports ERROR_INVALID_DATA rather than changing the caller's output.
 * Create and Open hand a new handle to Take, which closes the previous one. Close, Detach and
 * Attach reset the view and the flag so neither carries over to another key.
 */
#include "RegKeyImpl.h"

#include <cstring>
#include <new>

#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/text.h"

namespace Granite::internal {

namespace {

// Take keeps only these bits of the access mask in m_view; Close, Detach and Attach reset it to 0.
constexpr REGSAM kViewBits = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
// Room for a GUID's text, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and its terminator.
constexpr int kGuidTextChars = 64;

// Casts DWORD error constants to the LONG every operation returns, so they compare directly with
// the registry calls' results.
LONG code(DWORD win32) { return static_cast<LONG>(win32); }

}  // namespace

// The qualified call runs this class's Close; a derived class's Close is not reached from the
// destructor.
CRegKeyImpl::~CRegKeyImpl() { CRegKeyImpl::Close(); }

// Take closes the previous key first, so reopening through the same implementation does not leak a
// handle. A delete-on-close set for the old key still runs against that key and is cleared for the
// new one.
void CRegKeyImpl::Take(HKEY key, REGSAM access) {
  Close();
  m_hKey = key;
  m_view = access & kViewBits;
  m_deleteOnClose = false;
}

// ---- value access --------------------------------------------------------------------

LONG CRegKeyImpl::QueryValue(LPCWSTR valueName, DWORD* type, void* data, ULONG* bytes) {
  if (m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  return RegQueryValueExW(m_hKey, valueName, nullptr, type, static_cast<LPBYTE>(data), bytes);
}

LONG CRegKeyImpl::SetValue(LPCWSTR valueName, DWORD type, const void* data, ULONG bytes) {
  // Zero-length writes are refused, so no value with empty data can be stored through this path.
  if (m_hKey == nullptr || data == nullptr || bytes == 0) return code(ERROR_INVALID_PARAMETER);
  return RegSetValueExW(m_hKey, valueName, 0, type, static_cast<const BYTE*>(data), bytes);
}

LONG CRegKeyImpl::SetGUIDValue(LPCWSTR valueName, REFGUID guid) {
  char16_t text[kGuidTextChars] = {};
  if (StringFromGUID2(guid, text, kGuidTextChars) == 0) return code(ERROR_INVALID_DATA);
  // The GUID is stored as REG_SZ text in braces, the form QueryGUIDValue requires when reading
  // back.
  return SetStringValue(valueName, text, REG_SZ);
}

LONG CRegKeyImpl::SetBinaryValue(LPCWSTR valueName, const void* data, ULONG bytes) {
  return SetValue(valueName, REG_BINARY, data, bytes);
}

LONG CRegKeyImpl::SetDWORDValue(LPCWSTR valueName, DWORD value) {
  return SetValue(valueName, REG_DWORD, &value, sizeof value);
}

LONG CRegKeyImpl::SetQWORDValue(LPCWSTR valueName, ULONGLONG value) {
  return SetValue(valueName, REG_QWORD, &value, sizeof value);
}

LONG CRegKeyImpl::SetStringValue(LPCWSTR valueName, LPCWSTR value, DWORD type) {
  if (value == nullptr) return code(ERROR_INVALID_DATA);
  // "abc" gives (3 + 1) * 2 = 8 bytes, terminator included.
  const std::size_t bytes = (nx::text::length(value) + 1) * sizeof(char16_t);
  // With a 64-bit size_t this keeps the byte count within the ULONG that SetValue takes.
  if (bytes > 0xFFFFFFFFu) return code(ERROR_INVALID_PARAMETER);
  return SetValue(valueName, type, value, static_cast<ULONG>(bytes));
}

LONG CRegKeyImpl::SetMultiStringValue(LPCWSTR valueName, LPCWSTR value) {
  if (value == nullptr) return code(ERROR_INVALID_DATA);
  // Every text with its terminator, then the terminator of the final empty text.
  std::size_t chars = 0;
  while (value[chars] != u'\0') chars += nx::text::length(value + chars) + 1;
  // For "a\0bc\0\0" the loop stops at chars = 2 + 3 = 5, giving (5 + 1) * 2 = 12 bytes; an empty
  // list "\0" gives 2 bytes.
  const std::size_t bytes = (chars + 1) * sizeof(char16_t);
  if (bytes > 0xFFFFFFFFu) return code(ERROR_INVALID_PARAMETER);
  return SetValue(valueName, REG_MULTI_SZ, value, static_cast<ULONG>(bytes));
}

LONG CRegKeyImpl::QueryGUIDValue(LPCWSTR valueName, GUID& guid) {
  guid = GUID{};
  char16_t text[kGuidTextChars] = {};
  ULONG chars = kGuidTextChars;
  // Text longer than 63 characters fails here with the string query's ERROR_MORE_DATA, leaving
  // guid zeroed.
  if (const LONG rc = QueryStringValue(valueName, text, &chars); rc != ERROR_SUCCESS) return rc;
  if (text[0] != u'{') return code(ERROR_INVALID_DATA);
  GUID parsed{};
  // guid is assigned only after the parse succeeds, so every failure leaves the zero GUID set
  // above.
  if (FAILED(CLSIDFromString(text, &parsed))) return code(ERROR_INVALID_DATA);
  guid = parsed;
  return code(ERROR_SUCCESS);
}

LONG CRegKeyImpl::QueryBinaryValue(LPCWSTR valueName, void* data, ULONG* bytes) {
  if (m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  DWORD type = REG_NONE;
  if (const LONG rc = QueryValue(valueName, &type, data, bytes); rc != ERROR_SUCCESS) return rc;
  // The type is checked only after a successful read, so the caller's buffer may already hold the
  // data when ERROR_INVALID_DATA comes back.
  return type == REG_BINARY ? code(ERROR_SUCCESS) : code(ERROR_INVALID_DATA);
}

LONG CRegKeyImpl::QueryDWORDValue(LPCWSTR valueName, DWORD& value) {
  if (m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  // Read into a local: a value of another type must not overwrite the caller's.
  DWORD read = 0, type = REG_NONE;
  ULONG bytes = sizeof read;
  const LONG rc = QueryValue(valueName, &type, &read, &bytes);
  // A text or blob too long for 4 bytes is still a value of the wrong type.
  if (rc == code(ERROR_MORE_DATA) && type != REG_DWORD) return code(ERROR_INVALID_DATA);
  if (rc != ERROR_SUCCESS) return rc;
  // A 4-byte REG_BINARY is rejected by type, and a REG_DWORD of any other length by size.
  if (type != REG_DWORD || bytes != sizeof read) return code(ERROR_INVALID_DATA);
  value = read;
  return code(ERROR_SUCCESS);
}

LONG CRegKeyImpl::QueryQWORDValue(LPCWSTR valueName, ULONGLONG& value) {
  if (m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  ULONGLONG read = 0;
  DWORD type = REG_NONE;
  ULONG bytes = sizeof read;
  const LONG rc = QueryValue(valueName, &type, &read, &bytes);
  // As for DWORD values: an oversized value of another type reports the wrong type, not a short
  // buffer.
  if (rc == code(ERROR_MORE_DATA) && type != REG_QWORD) return code(ERROR_INVALID_DATA);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_QWORD || bytes != sizeof read) return code(ERROR_INVALID_DATA);
  value = read;
  return code(ERROR_SUCCESS);
}

LONG CRegKeyImpl::QueryStringValue(LPCWSTR valueName, std::u16string& value) {
  // The value may grow between the length query and the read: follow it a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The first call, with no buffer, only asks for the character count the value needs.
    ULONG chars = 0;
    if (const LONG rc = QueryStringValue(valueName, nullptr, &chars); rc != ERROR_SUCCESS)
      return rc;
    std::u16string buffer;
    try {
      buffer.assign(chars + 1, u'\0');
    } catch (const std::bad_alloc&) {
      // A failed allocation is turned into ERROR_OUTOFMEMORY, so no exception leaves the call.
      return code(ERROR_OUTOFMEMORY);
    }
    ULONG capacity = static_cast<ULONG>(buffer.size());
    const LONG rc = QueryStringValue(valueName, buffer.data(), &capacity);
    // The value grew after the size query, so the loop asks again; after four rounds
    // ERROR_MORE_DATA is returned.
    if (rc == code(ERROR_MORE_DATA)) continue;
    if (rc != ERROR_SUCCESS) return rc;
    // Assigning from c_str stops at the first zero, so characters after an embedded zero are
    // dropped.
    value.assign(buffer.c_str());  // up to the terminator
    return code(ERROR_SUCCESS);
  }
  return code(ERROR_MORE_DATA);
}

LONG CRegKeyImpl::QueryStringValue(LPCWSTR valueName, LPWSTR value, ULONG* chars) {
  // The capacity comes in characters and is converted to bytes for RegQueryValueExW; *chars is
  // reset to 0 before the read.
  if (m_hKey == nullptr || chars == nullptr) return code(ERROR_INVALID_PARAMETER);
  const ULONG capacity = *chars;
  // Refuses capacities above 0x7FFFFFFF characters, whose byte count would not fit in 32 bits.
  if (std::uint64_t{capacity} * sizeof(char16_t) > 0xFFFFFFFFu) return code(ERROR_INVALID_PARAMETER);
  ULONG bytes = capacity * sizeof(char16_t);
  DWORD type = REG_NONE;
  *chars = 0;
  const LONG rc = QueryValue(valueName, &type, value, &bytes);
  if (rc != ERROR_SUCCESS && rc != code(ERROR_MORE_DATA)) return rc;
  // The type is checked even on ERROR_MORE_DATA, so a long value of another type reports
  // ERROR_INVALID_DATA rather than a size.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return code(ERROR_INVALID_DATA);
  // A short buffer reports the characters needed (rounded up for an odd byte count).
  if (rc != ERROR_SUCCESS || value == nullptr) {
    *chars = (bytes + 1) / sizeof(char16_t);
    return rc;
  }
  if (bytes == 0) {
    // An empty value becomes an empty text, which needs room for its terminator.
    if (capacity == 0) {
      *chars = 1;
      return code(ERROR_MORE_DATA);
    }
    value[0] = u'\0';
    return code(ERROR_SUCCESS);  // the length out stays the stored byte count / 2: 0
  }
  const ULONG count = bytes / sizeof(char16_t);
  // 8 bytes give count 4, and value[3] must be zero; an odd byte count or data without a
  // terminator is rejected.
  if (bytes % sizeof(char16_t) != 0 || value[count - 1] != u'\0') return code(ERROR_INVALID_DATA);
  *chars = count;
  return code(ERROR_SUCCESS);
}

LONG CRegKeyImpl::QueryMultiStringValue(LPCWSTR valueName, LPWSTR value, ULONG* chars) {
  if (m_hKey == nullptr || chars == nullptr) return code(ERROR_INVALID_PARAMETER);
  // Checked before the read: a non-null buffer under 2 characters is refused even when the stored
  // list is empty.
  if (value != nullptr && *chars < 2) return code(ERROR_INSUFFICIENT_BUFFER);
  const ULONG capacity = *chars;
  if (std::uint64_t{capacity} * sizeof(char16_t) > 0xFFFFFFFFu) return code(ERROR_INVALID_PARAMETER);
  ULONG bytes = capacity * sizeof(char16_t);
  DWORD type = REG_NONE;
  *chars = 0;
  const LONG rc = QueryValue(valueName, &type, value, &bytes);
  if (rc != ERROR_SUCCESS && rc != code(ERROR_MORE_DATA)) return rc;
  if (type != REG_MULTI_SZ) return code(ERROR_INVALID_DATA);
  if (rc != ERROR_SUCCESS || value == nullptr) {
    *chars = (bytes + 1) / sizeof(char16_t);
    return rc;
  }
  // The texts must end in two zero characters; a single zero is the empty list, as
  // SetMultiStringValue writes it.
  const ULONG count = bytes / sizeof(char16_t);
  // "a\0\0" (6 bytes, count 3) passes; "a\0" (count 2) fails because value[0] is not zero; a lone
  // zero (count 1) passes as the empty list.
  if (bytes % sizeof(char16_t) != 0 || count < 1 || value[count - 1] != u'\0' ||
      (count > 1 && value[count - 2] != u'\0'))
    return code(ERROR_INVALID_DATA);
  *chars = count;
  return code(ERROR_SUCCESS);
}

// ---- security ------------------------------------------------------------------------

LONG CRegKeyImpl::GetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor,
                                 LPDWORD bytes) {
  if (m_hKey == nullptr || descriptor == nullptr) return code(ERROR_INVALID_PARAMETER);
  // When the descriptor buffer is too small, RegGetKeySecurity returns ERROR_INSUFFICIENT_BUFFER
  // and stores the needed size in *bytes.
  return RegGetKeySecurity(m_hKey, info, descriptor, bytes);
}

LONG CRegKeyImpl::SetKeySecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor) {
  if (m_hKey == nullptr || descriptor == nullptr) return code(ERROR_INVALID_PARAMETER);
  return RegSetKeySecurity(m_hKey, info, descriptor);
}

// ---- lifecycle -----------------------------------------------------------------------

LONG CRegKeyImpl::Create(HKEY parent, LPCWSTR subKey, LPWSTR keyClass, DWORD options,
                         REGSAM access, LPSECURITY_ATTRIBUTES security, LPDWORD disposition) {
  HKEY key = nullptr;
  DWORD localDisposition = 0;
  // A null disposition is sent to a local, since the call is always given somewhere to write it.
  const LONG rc = RegCreateKeyExW(parent, subKey, 0, keyClass, options, access, security, &key,
                                  disposition ? disposition : &localDisposition);
  // On success the view bits come from the access requested here: KEY_READ | KEY_WOW64_64KEY keeps
  // KEY_WOW64_64KEY.
  if (rc == ERROR_SUCCESS) Take(key, access);
  return rc;
}

LONG CRegKeyImpl::Open(HKEY parent, LPCWSTR subKey, REGSAM access) {
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExW(parent, subKey, 0, access, &key);
  // On failure the key already open stays open and unchanged.
  if (rc == ERROR_SUCCESS) Take(key, access);
  return rc;
}

LONG CRegKeyImpl::Close() {
  LONG rc = ERROR_SUCCESS;
  if (m_hKey != nullptr) {
    // The delete's result is not reported; Close returns only RegCloseKey's result.
    if (m_deleteOnClose) SHDeleteKeyW(m_hKey, u"");
    rc = RegCloseKey(m_hKey);
  }
  // The state is reset even when no handle was open, so repeated calls return ERROR_SUCCESS.
  m_hKey = nullptr;
  m_view = 0;
  m_deleteOnClose = false;
  return rc;
}

LONG CRegKeyImpl::Flush() {
  if (m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  return RegFlushKey(m_hKey);
}

HKEY CRegKeyImpl::Detach() {
  // The caller now owns the handle. It is neither closed nor deleted here, even when
  // delete-on-close was set.
  HKEY key = m_hKey;
  m_hKey = nullptr;
  m_view = 0;
  m_deleteOnClose = false;
  return key;
}

void CRegKeyImpl::Attach(HKEY key) {
  // A key that is open now would otherwise leak.
  if (m_hKey != key) Close();
  // Attaching the handle already held keeps it open but still clears the view and the flag.
  m_hKey = key;
  m_view = 0;
  m_deleteOnClose = false;
}

// ---- enumeration and change notification --------------------------------------------

LONG CRegKeyImpl::EnumKey(DWORD index, LPWSTR name, LPDWORD nameLength, FILETIME* lastWriteTime) {
  if (m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  // Class name and reserved outputs are passed as null; nameLength is in and out in characters, as
  // RegEnumKeyExW uses it.
  return RegEnumKeyExW(m_hKey, index, name, nameLength, nullptr, nullptr, nullptr, lastWriteTime);
}

LONG CRegKeyImpl::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event,
                                       BOOL asynchronous) {
  if (m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  // The global qualifier reaches the registry API, which has the same name as this member.
  return ::RegNotifyChangeKeyValue(m_hKey, watchSubtree, filter, event, asynchronous);
}

LONG CRegKeyImpl::DeleteValue(LPCWSTR valueName) {
  // A null name is refused here, so the key's default value cannot be deleted through this call.
  if (m_hKey == nullptr || valueName == nullptr) return code(ERROR_INVALID_PARAMETER);
  return RegDeleteValueW(m_hKey, valueName);
}

// Only Close acts on the flag, and Take, Detach and Attach clear it, so it has to be set again
// after each of them.
void CRegKeyImpl::SetDeleteOnClose(bool deleteOnClose) { m_deleteOnClose = deleteOnClose; }

bool CRegKeyImpl::GetDeleteOnClose() const { return m_deleteOnClose; }

}  // namespace Granite::internal
