#include "RegistryProtectedValue.h"

#include <cstdint>
#include <new>

#include "ProtectedRecord.h"
#include "nxwin/errors.h"

DWORD ReadProtectedRecord(HKEY key, LPCSTR valueName, DWORD initialCapacity,
                          std::vector<BYTE>& record) {
  try {
    record.assign(initialCapacity, 0);
    DWORD regType = REG_NONE;
    DWORD size = initialCapacity;
    LSTATUS rc = RegQueryValueExA(key, valueName, nullptr, &regType, record.data(), &size);
    // The value may grow between the size report and the next read: retry a few times.
    for (int attempt = 0; attempt < 3 && rc == static_cast<LSTATUS>(ERROR_MORE_DATA); ++attempt) {
      record.assign(size, 0);
      rc = RegQueryValueExA(key, valueName, nullptr, &regType, record.data(), &size);
    }
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    if (regType != REG_BINARY) return ERROR_INVALID_DATA;
    record.resize(size);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

DWORD WriteProtectedRecord(HKEY key, LPCSTR valueName, DWORD type, const BYTE* payload,
                           DWORD payloadLength) {
  const std::uint64_t total = std::uint64_t{payloadLength} + kProtectedHeaderSize;
  if (total > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
  std::vector<BYTE> record;
  try {
    record.resize(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const DWORD length = static_cast<DWORD>(total);
  if (const DWORD rc = EncodeProtectedRecord(payload, payloadLength, type, record.data(), length);
      rc != ERROR_SUCCESS)
    return rc;
  return static_cast<DWORD>(RegSetValueExA(key, valueName, 0, REG_BINARY, record.data(), length));
}
