// Reading, writing and deleting values; the wide and the ANSI calls both go through here.
#pragma once

#include <vector>

#include "nxwin/registry.h"

namespace nx::registry::detail {

// The value's type and bytes; ERROR_FILE_NOT_FOUND when it does not exist.
DWORD readValue(HKEY key, const char16_t* name, DWORD* type, std::vector<BYTE>* data);
// As readValue, delivering the bytes straight into the caller's buffer as RegQueryValueEx
// does (see deliverBytes); *type when not null.
DWORD queryValue(HKEY key, const char16_t* name, DWORD* type, LPBYTE data, LPDWORD dataSize);
DWORD writeValue(HKEY key, const char16_t* name, DWORD type, const BYTE* data, DWORD size);
DWORD deleteValue(HKEY key, const char16_t* name);

// Copies `bytes` out as RegQueryValueEx does: a size-only query with null data, 234 and
// the size needed for a short buffer.
DWORD deliverBytes(const BYTE* bytes, std::size_t size, LPBYTE data, LPDWORD dataSize);
inline DWORD deliverBytes(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD dataSize) {
  return deliverBytes(bytes.data(), bytes.size(), data, dataSize);
}

}  // namespace nx::registry::detail
