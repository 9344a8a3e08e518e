// One registry value with its raw data, and the ways reg.exe reads and shows value data.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nxwin/registry.h"

namespace nx::tools {

struct RegValue {
  std::u16string name;  // empty for the default value
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
};

// Value names longer than Windows keeps (nx::registry::kMaxValueNameLength) are refused
// with this message before anything changes.
inline constexpr std::string_view kValueNameTooLong =
    "ERROR: Invalid value name: value names are at most 16383 characters long.";

// "REG_SZ", "REG_DWORD", ...; "0x%x" for types without a name.
std::string typeName(DWORD type);
// The types that `reg add /t` accepts (case-insensitive).
std::optional<DWORD> typeFromAddName(std::string_view name);

// UTF-16LE bytes of `text`, optionally followed by a NUL character.
std::vector<BYTE> utf16Bytes(std::u16string_view text, bool terminate);
// UTF-16 units of little-endian bytes; an odd last byte is ignored.
std::u16string utf16Text(const std::vector<BYTE>& bytes);

// The data column of `reg query`: text for strings, multi-strings joined by `separator`,
// 0x%x for numbers, upper-case hex digits for everything else.
std::u16string queryDataText(const RegValue& value, std::u16string_view separator);

// The data of `reg add /d` for `type`, `text` null without /d. Strings (and REG_NONE) are
// taken as they are; REG_MULTI_SZ is split at `separator`; numbers accept decimal and 0x hex
// (REG_QWORD also a negative decimal); REG_BINARY takes hex digits. Without /d a REG_DWORD
// is refused and the other types are empty (zero for REG_QWORD). Nothing when the text
// does not fit the type.
std::optional<std::vector<BYTE>> dataFromArgument(DWORD type, const std::u16string* text,
                                                  std::u16string_view separator);

}  // namespace nx::tools
