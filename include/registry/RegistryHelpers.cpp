#include "RegistryHelpers.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ProtectedRecord.h"
#include "RegistryProtectedValue.h"
#include "RegistryText.h"
#include "nxwin/codepage.h"
#include "nxwin/errors.h"

namespace {

// Room for the raw protected record on the first read; larger records are read again.
constexpr DWORD kProtectedReadCapacity = 500;

// Holder of one open key. Its status is ERROR_INVALID_HANDLE until a key is open, then
// the code of the open or create call; the key is closed when the holder goes.
class COpenKey {
 public:
  COpenKey() = default;
  COpenKey(const COpenKey&) = delete;
  COpenKey& operator=(const COpenKey&) = delete;
  ~COpenKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }

  DWORD Open(HKEY root, LPCWSTR path, REGSAM sam) {
    HKEY key = nullptr;
    m_status = static_cast<DWORD>(RegOpenKeyExW(root, path ? path : u"", 0, sam, &key));
    if (m_status == ERROR_SUCCESS) m_key = key;
    return m_status;
  }

  DWORD Create(HKEY root, LPCWSTR path, REGSAM sam) {
    HKEY key = nullptr;
    m_status = static_cast<DWORD>(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                  sam, nullptr, &key, nullptr));
    if (m_status == ERROR_SUCCESS) m_key = key;
    return m_status;
  }

  DWORD status() const { return m_status; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
  DWORD m_status = ERROR_INVALID_HANDLE;
};

DWORD finalCode(DWORD rc) { return rc == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : rc; }

// A key path and a value name as the ANSI registry API would pass them on.
struct CRegistryNames {
  CRegistryWideName path, name;

  DWORD Convert(LPCWSTR keyPath, LPCWSTR valueName) {
    const UINT codePage = GetACP();
    if (const DWORD rc = path.Convert(keyPath, codePage); rc != ERROR_SUCCESS) return rc;
    return name.Convert(valueName, codePage);
  }
};

// One value read whole in a single query: small values, the usual case, land in the
// inline buffer; a larger one is read again at its reported size.
class CStoredValue {
 public:
  DWORD Read(HKEY key, LPCWSTR name) {
    DWORD size = sizeof m_inline;
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &m_type, m_inline, &size);
    m_data = m_inline;
    // The value may grow between the size report and the next read: follow it a few times.
    for (int attempt = 0; attempt < 4 && rc == static_cast<LSTATUS>(ERROR_MORE_DATA); ++attempt) {
      try {
        m_heap.assign(size, 0);
      } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
      }
      rc = RegQueryValueExW(key, name, nullptr, &m_type, m_heap.data(), &size);
      m_data = m_heap.data();
    }
    m_size = size;
    if (rc != ERROR_SUCCESS) m_type = REG_NONE;
    return static_cast<DWORD>(rc);
  }

  DWORD type() const { return m_type; }
  const BYTE* data() const { return m_data; }
  DWORD size() const { return m_size; }

 private:
  BYTE m_inline[256];
  std::vector<BYTE> m_heap;
  const BYTE* m_data = m_inline;
  DWORD m_size = 0;
  DWORD m_type = REG_NONE;
};

// Hands `count` bytes to the caller as the registry calls do: a null `size` asks for
// nothing, a null `data` for the size, a short buffer gets ERROR_MORE_DATA and the size.
DWORD deliver(const BYTE* bytes, DWORD count, LPBYTE data, LPDWORD size) {
  if (size == nullptr) return ERROR_SUCCESS;
  const DWORD capacity = *size;
  *size = count;
  if (data == nullptr) return ERROR_SUCCESS;
  if (count > capacity) return ERROR_MORE_DATA;
  if (count > 0) std::memcpy(data, bytes, count);
  return ERROR_SUCCESS;
}

// Text keeps the form the ANSI registry API gives it: stored UTF-16 goes through the
// thread's ANSI code page, REG_EXPAND_SZ is delivered in it, and REG_SZ and
// REG_MULTI_SZ come back to UTF-16 from it, so characters the page lacks read as '?'.
DWORD readPlain(HKEY key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data != nullptr && size == nullptr) {
    if (type) *type = REG_NONE;
    return ERROR_INVALID_PARAMETER;
  }
  CStoredValue value;
  const DWORD rc = value.Read(key, name);
  if (type) *type = value.type();
  if (rc != ERROR_SUCCESS) return rc;
  const DWORD storedType = value.type();
  if (storedType != REG_SZ && storedType != REG_EXPAND_SZ && storedType != REG_MULTI_SZ)
    return deliver(value.data(), value.size(), data, size);

  std::string ansi;
  if (const DWORD r = AnsiFormOfStoredText(CP_THREAD_ACP, value.data(), value.size(), ansi);
      r != ERROR_SUCCESS)
    return r;
  const BYTE* ansiBytes = reinterpret_cast<const BYTE*>(ansi.data());
  const DWORD ansiSize = static_cast<DWORD>(ansi.size());
  if (!IsConvertedTextType(storedType) || size == nullptr || ansiSize == 0)
    return deliver(ansiBytes, ansiSize, data, size);
  if (data) std::memset(data, 0, *size);
  return WidenRegistryText(CP_THREAD_ACP, storedType, ansiBytes, ansiSize, data, size);
}

DWORD readProtected(HKEY key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (size == nullptr && type == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> record;
  if (const DWORD rc = ReadProtectedRecord(key, name, kProtectedReadCapacity, record);
      rc != ERROR_SUCCESS)
    return rc;
  const DWORD recordLength = static_cast<DWORD>(record.size());
  ProtectedRecordHeader header;
  if (const DWORD rc = CheckProtectedRecord(record.data(), recordLength, &header);
      rc != ERROR_SUCCESS)
    return rc;

  std::vector<BYTE> payload;
  try {
    payload.resize(header.payloadLength);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  DWORD payloadLength = header.payloadLength;
  if (const DWORD rc = DecodeProtectedRecord(record.data(), recordLength, nullptr, payload.data(),
                                             &payloadLength);
      rc != ERROR_SUCCESS)
    return rc;
  if (type) *type = header.type;
  if (size == nullptr) return ERROR_SUCCESS;

  if (IsConvertedTextType(header.type))
    return WidenRegistryText(CP_THREAD_ACP, header.type, payload.data(), payloadLength, data, size);
  const DWORD capacity = *size;
  *size = payloadLength;
  if (data == nullptr) return ERROR_SUCCESS;
  if (payloadLength > capacity) return ERROR_MORE_DATA;
  if (payloadLength > 0) std::memcpy(data, payload.data(), payloadLength);
  return ERROR_SUCCESS;
}

}  // namespace

REGSAM RegistryViewFromOptions(DWORD options) {
  if (options & REGOPT_VIEW_32) return KEY_WOW64_32KEY;
  if (options & REGOPT_VIEW_64) return KEY_WOW64_64KEY;
  return 0;
}

DWORD ReadRegistryValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, LPDWORD type, LPBYTE data,
                        LPDWORD size, DWORD options) {
  CRegistryNames names;
  if (const DWORD rc = names.Convert(keyPath, valueName); rc != ERROR_SUCCESS) return rc;

  COpenKey key;
  if (key.Open(root, names.path.Get(), KEY_READ | RegistryViewFromOptions(options)) !=
      ERROR_SUCCESS)
    return finalCode(key.status());
  const DWORD rc = (options & REGOPT_PROTECTED)
                       ? readProtected(key.get(), names.name.Get(), type, data, size)
                       : readPlain(key.get(), names.name.Get(), type, data, size);
  return finalCode(rc);
}

DWORD WriteRegistryDword(LPCWSTR keyPath, LPCWSTR valueName, const DWORD* value, DWORD options) {
  // Checked before anything is created: a failed write leaves the registry as it was.
  if (keyPath == nullptr || value == nullptr) return ERROR_INVALID_PARAMETER;
  CRegistryNames names;
  if (const DWORD rc = names.Convert(keyPath, valueName); rc != ERROR_SUCCESS) return rc;

  COpenKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, names.path.Get(),
                 KEY_ALL_ACCESS | RegistryViewFromOptions(options)) != ERROR_SUCCESS)
    return finalCode(key.status());

  BYTE bytes[sizeof(DWORD)];
  std::memcpy(bytes, value, sizeof bytes);
  const DWORD rc =
      (options & REGOPT_PROTECTED)
          ? WriteProtectedRecord(key.get(), names.name.Get(), REG_DWORD, bytes, sizeof bytes)
          : static_cast<DWORD>(
                RegSetValueExW(key.get(), names.name.Get(), 0, REG_DWORD, bytes, sizeof bytes));
  return finalCode(rc);
}
