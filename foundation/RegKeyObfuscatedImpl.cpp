/*
 * Overrides the two value primitives of the key implementation so that every value passes through
 * a protected record. SetValue converts the value name with CAnsiRegistryName, narrows text types
 * that IsConvertedTextType selects to UTF-8, and hands the caller's type and bytes to
 * WriteProtectedRecord. QueryValue reverses this: it reads the raw record, checks it to get a
 * header with the type and payload length, decodes the payload, and widens converted text into the
 * caller's buffer.
 */
#include "RegKeyObfuscatedImpl.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ProtectedRecord.h"
#include "RegistryProtectedValue.h"
#include "RegistryText.h"
#include "nxwin/codepage.h"
#include "nxwin/errors.h"

namespace Granite {

namespace {

// Room for the raw record on the first read; larger records are read again.
constexpr DWORD kRecordReadCapacity = 256;

LONG code(DWORD win32) { return static_cast<LONG>(win32); }

}  // namespace

LONG CObfuscatedRegKeyImpl::QueryValue(LPCWSTR valueName, DWORD* type, void* data, ULONG* bytes) {
  // A call with neither output has nothing to report; a call with only `type` stops after the
  // header check, without decoding.
  if (bytes == nullptr && type == nullptr) return code(ERROR_INVALID_PARAMETER);
  if (m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  CAnsiRegistryName name;
  if (const DWORD rc = name.Convert(valueName); rc != ERROR_SUCCESS) return code(rc);

  std::vector<BYTE> record;
  if (const DWORD rc = ReadProtectedRecord(m_hKey, name.Get(), kRecordReadCapacity, record);
      rc != ERROR_SUCCESS)
    return code(rc);
  const DWORD recordLength = static_cast<DWORD>(record.size());
  ProtectedRecordHeader header;
  if (const DWORD rc = CheckProtectedRecord(record.data(), recordLength, &header);
      rc != ERROR_SUCCESS)
    return code(rc);
  // The type comes from the record header, so the caller sees the type it stored, not the
  // registry's own type.
  if (type) *type = header.type;
  if (bytes == nullptr) return code(ERROR_SUCCESS);

  std::vector<BYTE> payload;
  // The payload length comes from the stored record, so a failed allocation is turned into
  // ERROR_OUTOFMEMORY instead of letting std::bad_alloc escape.
  try {
    payload.resize(header.payloadLength);
  } catch (const std::bad_alloc&) {
    return code(ERROR_OUTOFMEMORY);
  }
  DWORD payloadLength = header.payloadLength;
  if (const DWORD rc = DecodeProtectedRecord(record.data(), recordLength, nullptr, payload.data(),
                                             &payloadLength);
      rc != ERROR_SUCCESS)
    return code(rc);

  auto* out = static_cast<BYTE*>(data);
  // For text, WidenRegistryText gets the caller's capacity in `size`, and its size and result code
  // are passed back unchanged.
  if (IsConvertedTextType(header.type)) {
    DWORD size = *bytes;
    const DWORD rc = WidenRegistryText(CP_UTF8, header.type, payload.data(), payloadLength, out, &size);
    *bytes = size;
    return code(rc);
  }
  // *bytes is set before the capacity check, so a null `data` and a short buffer both report the
  // size needed: capacity 4 with an 8-byte payload gives ERROR_MORE_DATA and *bytes = 8.
  const ULONG capacity = *bytes;
  *bytes = payloadLength;
  if (out == nullptr) return code(ERROR_SUCCESS);
  if (payloadLength > capacity) return code(ERROR_MORE_DATA);
  if (payloadLength > 0) std::memcpy(out, payload.data(), payloadLength);
  return code(ERROR_SUCCESS);
}

LONG CObfuscatedRegKeyImpl::SetValue(LPCWSTR valueName, DWORD type, const void* data, ULONG bytes) {
  if (data == nullptr || bytes == 0 || m_hKey == nullptr) return code(ERROR_INVALID_PARAMETER);
  CAnsiRegistryName name;
  if (const DWORD rc = name.Convert(valueName); rc != ERROR_SUCCESS) return code(rc);

  const auto* payload = static_cast<const BYTE*>(data);
  DWORD payloadLength = bytes;
  std::string utf8;
  if (IsConvertedTextType(type)) {
    if (const DWORD rc = NarrowRegistryText(CP_UTF8, type, payload, bytes, utf8); rc != ERROR_SUCCESS)
      return code(rc);
    // Together with the bytes == 0 check, this means SetValue never writes a record with an empty
    // payload.
    if (utf8.empty()) return code(ERROR_INVALID_PARAMETER);
    payload = reinterpret_cast<const BYTE*>(utf8.data());
    payloadLength = static_cast<DWORD>(utf8.size());
  }
  return code(WriteProtectedRecord(m_hKey, name.Get(), type, payload, payloadLength));
}

}  // namespace Granite
