/*
 * Stores and reads protected records as REG_BINARY registry values. The wide-name overloads do the
 * work, and the ANSI-name overloads widen the name through CP_ACP and then call them. A null name
 * stays null, so it reaches the registry as no name at all. Reading starts with the caller's
 * capacity and regrows the buffer to the size the registry reports. Writing sizes the record as
 * the payload plus the 32-byte header, encodes it in place and stores it.
 */
#include "RegistryProtectedValue.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "ProtectedRecord.h"
#include "nxwin/codepage.h"
#include "nxwin/errors.h"

namespace {

// An ANSI value name in UTF-16, as the ANSI registry calls pass it on; null stays null.
DWORD widenName(LPCSTR name, std::optional<std::u16string>& wide) {
  // Cleared first, so a null or failed conversion never leaves an earlier name behind.
  wide.reset();
  if (name == nullptr) return ERROR_SUCCESS;
  try {
    wide.emplace();
    return nx::codepage::appendWide(CP_ACP, name, *wide);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

LPCWSTR nameOf(const std::optional<std::u16string>& wide) {
  return wide ? wide->c_str() : nullptr;
}

}  // namespace

DWORD ReadProtectedRecord(HKEY key, LPCWSTR valueName, DWORD initialCapacity,
                          std::vector<BYTE>& record) {
  try {
    record.assign(initialCapacity, 0);
    DWORD regType = REG_NONE;
    DWORD size = initialCapacity;
    LSTATUS rc = RegQueryValueExW(key, valueName, nullptr, &regType, record.data(), &size);
    // The value may grow between the size report and the next read: retry a few times.
    for (int attempt = 0; attempt < 3 && rc == static_cast<LSTATUS>(ERROR_MORE_DATA); ++attempt) {
      record.assign(size, 0);
      rc = RegQueryValueExW(key, valueName, nullptr, &regType, record.data(), &size);
    }
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    // The type is checked only after a successful read, so registry errors take precedence over
    // ERROR_INVALID_DATA.
    if (regType != REG_BINARY) return ERROR_INVALID_DATA;
    // The registry's size is the stored length, so the buffer is trimmed to it: a 36-byte record
    // read into 500 bytes ends as 36.
    record.resize(size);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

DWORD ReadProtectedRecord(HKEY key, LPCSTR valueName, DWORD initialCapacity,
                          std::vector<BYTE>& record) {
  std::optional<std::u16string> name;
  if (const DWORD rc = widenName(valueName, name); rc != ERROR_SUCCESS) return rc;
  return ReadProtectedRecord(key, nameOf(name), initialCapacity, record);
}

DWORD WriteProtectedRecord(HKEY key, LPCWSTR valueName, DWORD type, const BYTE* payload,
                           DWORD payloadLength) {
  const std::uint64_t total = std::uint64_t{payloadLength} + kProtectedHeaderSize;
  // Any payload over 4294967263 bytes would push the record length past a DWORD, which is the
  // length the registry call takes.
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
  return static_cast<DWORD>(RegSetValueExW(key, valueName, 0, REG_BINARY, record.data(), length));
}

DWORD WriteProtectedRecord(HKEY key, LPCSTR valueName, DWORD type, const BYTE* payload,
                           DWORD payloadLength) {
  std::optional<std::u16string> name;
  if (const DWORD rc = widenName(valueName, name); rc != ERROR_SUCCESS) return rc;
  return WriteProtectedRecord(key, nameOf(name), type, payload, payloadLength);
}
