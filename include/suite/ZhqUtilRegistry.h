// Reading the suite's text values: the typed registry read into a zeroed buffer of a fixed
// byte capacity, with the text taken up to its terminator and never past the buffer (a
// value of another type may fill the buffer without one).
#pragma once

#include <string>

#include "nxwin/registry.h"

namespace nx::suite {

// The typed read's return code; `text` is set only when it is 0. `type`, when given,
// receives the stored type.
DWORD readRegistryText(HKEY root, const char16_t* path, const char16_t* name,
                       DWORD capacityBytes, DWORD flags, std::u16string& text,
                       DWORD* type = nullptr);

// The text in `buffer` up to its first terminator, or all `capacity` units without one.
std::u16string textUpToTerminator(const char16_t* buffer, std::size_t capacity);

}  // namespace nx::suite
