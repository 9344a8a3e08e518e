// What the registry script reader and writer agree on.
#pragma once

#include <cstddef>
#include <string_view>

namespace nx::tools {

inline constexpr std::u16string_view kRegFileHeader5 = u"Windows Registry Editor Version 5.00";
inline constexpr std::u16string_view kRegFileHeader4 = u"REGEDIT4";
// Hex data lines are broken once they pass this column, which keeps them within 80.
inline constexpr std::size_t kRegFileWrapColumn = 76;

}  // namespace nx::tools
