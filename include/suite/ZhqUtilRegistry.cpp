/*
 * Reads registry text through ReadRegistryValue into a zero-filled buffer and cuts the result at
 * the first terminator, never reading past the buffer.
 */
#include "ZhqUtilRegistry.h"

#include <vector>

#include "RegistryHelpers.h"

namespace nx::suite {

DWORD readRegistryText(HKEY root, const char16_t* path, const char16_t* name,
                       DWORD capacityBytes, DWORD flags, std::u16string& text, DWORD* type) {
  // Rounded up to whole UTF-16 units so that the byte capacity is always covered.
  std::vector<char16_t> buffer((capacityBytes + 1) / 2, u'\0');
  DWORD storedType = REG_NONE;
  DWORD size = capacityBytes;
  const DWORD rc = ReadRegistryValue(root, path, name, &storedType,
                                     reinterpret_cast<BYTE*>(buffer.data()), &size, flags);
  if (type != nullptr) *type = storedType;
  // For 1024 bytes the buffer has 512 units; a value that fills all of them without a zero still
  // stops at 512.
  if (rc == 0) text = textUpToTerminator(buffer.data(), buffer.size());
  return rc;
}

std::u16string textUpToTerminator(const char16_t* buffer, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && buffer[n] != u'\0') ++n;
  return std::u16string(buffer, n);
}

}  // namespace nx::suite
