#include "RegistryHelpers.h"

#include <cstring>
#include <new>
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

  DWORD Open(HKEY root, LPCSTR path, REGSAM sam) {
    HKEY key = nullptr;
    m_status = static_cast<DWORD>(RegOpenKeyExA(root, path ? path : "", 0, sam, &key));
    if (m_status == ERROR_SUCCESS) m_key = key;
    return m_status;
  }

  DWORD Create(HKEY root, LPCSTR path, REGSAM sam) {
    HKEY key = nullptr;
    m_status = static_cast<DWORD>(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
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

// Reads a plain text value again at its full size, for conversion into the caller's buffer.
DWORD readWholeValue(HKEY key, LPCSTR name, DWORD sizeHint, DWORD* type, std::vector<BYTE>& bytes) {
  DWORD size = sizeHint;
  LSTATUS rc = ERROR_MORE_DATA;
  // The value may change between two reads: follow its size a few times.
  for (int attempt = 0; attempt < 4 && rc == static_cast<LSTATUS>(ERROR_MORE_DATA); ++attempt) {
    bytes.assign(size, 0);
    rc = RegQueryValueExA(key, name, nullptr, type, bytes.data(), &size);
  }
  if (rc == ERROR_SUCCESS) bytes.resize(size);
  return static_cast<DWORD>(rc);
}

DWORD readPlain(HKEY key, LPCSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
  DWORD valueType = REG_NONE;
  const DWORD capacity = size ? *size : 0;
  const DWORD rc =
      static_cast<DWORD>(RegQueryValueExA(key, name, nullptr, &valueType, data, size));
  if (type) *type = valueType;
  if (!IsConvertedTextType(valueType) || size == nullptr) return rc;
  if ((rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) || *size == 0) return rc;

  // The ANSI text goes to the caller as UTF-16: read it whole and convert it.
  const DWORD ansiSize = *size;
  *size = capacity;
  if (data) std::memset(data, 0, capacity);
  std::vector<BYTE> ansi;
  DWORD storedType = valueType;
  if (const DWORD r = readWholeValue(key, name, ansiSize, &storedType, ansi); r != ERROR_SUCCESS)
    return r;
  if (storedType != valueType) return ERROR_INVALID_DATA;  // replaced while we were reading
  return WidenRegistryText(CP_THREAD_ACP, valueType, ansi.data(), static_cast<DWORD>(ansi.size()),
                           data, size);
}

DWORD readProtected(HKEY key, LPCSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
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
  CAnsiRegistryName path, name;
  if (const DWORD rc = path.Convert(keyPath); rc != ERROR_SUCCESS) return rc;
  if (const DWORD rc = name.Convert(valueName); rc != ERROR_SUCCESS) return rc;

  COpenKey key;
  if (key.Open(root, path.Get(), KEY_READ | RegistryViewFromOptions(options)) != ERROR_SUCCESS)
    return finalCode(key.status());
  const DWORD rc = (options & REGOPT_PROTECTED) ? readProtected(key.get(), name.Get(), type, data, size)
                                                : readPlain(key.get(), name.Get(), type, data, size);
  return finalCode(rc);
}

DWORD WriteRegistryDword(LPCWSTR keyPath, LPCWSTR valueName, const DWORD* value, DWORD options) {
  // Checked before anything is created: a failed write leaves the registry as it was.
  if (keyPath == nullptr || value == nullptr) return ERROR_INVALID_PARAMETER;
  CAnsiRegistryName path, name;
  if (const DWORD rc = path.Convert(keyPath); rc != ERROR_SUCCESS) return rc;
  if (const DWORD rc = name.Convert(valueName); rc != ERROR_SUCCESS) return rc;

  COpenKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, path.Get(), KEY_ALL_ACCESS | RegistryViewFromOptions(options)) !=
      ERROR_SUCCESS)
    return finalCode(key.status());

  BYTE bytes[sizeof(DWORD)];
  std::memcpy(bytes, value, sizeof bytes);
  const DWORD rc =
      (options & REGOPT_PROTECTED)
          ? WriteProtectedRecord(key.get(), name.Get(), REG_DWORD, bytes, sizeof bytes)
          : static_cast<DWORD>(RegSetValueExA(key.get(), name.Get(), 0, REG_DWORD, bytes, sizeof bytes));
  return finalCode(rc);
}
