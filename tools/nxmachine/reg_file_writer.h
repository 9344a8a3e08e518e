// Writes registry script files as regedit exports them: "Windows Registry Editor Version
// 5.00", UTF-16LE with a byte-order mark, CRLF line ends, long hex data wrapped at 80 columns.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "reg_value.h"

namespace nx::tools {

struct RegFileKey {
  std::u16string path;  // as it stands between the brackets: HKEY_LOCAL_MACHINE\...
  std::vector<RegValue> values;
};

// The value's line(s), without the final CRLF.
std::u16string regFileValueText(const RegValue& value);
// The whole script: header, then each key with its values, each block followed by a blank line.
std::u16string regFileText(std::span<const RegFileKey> keys);
// The bytes of a script file: byte-order mark and UTF-16LE text.
std::vector<BYTE> regFileBytes(std::u16string_view text);

}  // namespace nx::tools
