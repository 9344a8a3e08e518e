// A key implementation that stores every value as a protected "NXRG" record (REG_BINARY,
// written through the ANSI registry API), so that values are neither readable nor silently
// editable. The record's type field holds the caller's value type; REG_SZ and REG_MULTI_SZ
// text is kept as UTF-8. Only QueryValue and SetValue differ from CRegKeyImpl: every typed
// operation goes through them.
#pragma once

#include "RegKeyImpl.h"

namespace Granite {

class CObfuscatedRegKeyImpl : public internal::CRegKeyImpl {
 public:
  // Reads the record: ERROR_INVALID_PARAMETER when `type` and `bytes` are both null,
  // ERROR_INVALID_DATA for a value that is not REG_BINARY or not a sound record. Reports
  // the record's value type; with `bytes`, delivers the payload (text as UTF-16), or the
  // size needed with ERROR_MORE_DATA. A null `data` asks for the size only.
  LONG QueryValue(LPCWSTR valueName, DWORD* type, void* data, ULONG* bytes) override;
  // Stores `data` as a record of the value type `type`. ERROR_INVALID_PARAMETER for no
  // data; ERROR_OUTOFMEMORY / ERROR_NOT_ENOUGH_MEMORY; ERROR_ENCRYPTION_FAILED.
  LONG SetValue(LPCWSTR valueName, DWORD type, const void* data, ULONG bytes) override;
};

}  // namespace Granite
