// Applying the registry directives of an INF install section: DelReg sections first, then
// AddReg sections, as Windows setup does.
//
//   AddReg line: root, subkey, value name, flags, value[, value...]
//   DelReg line: root, subkey[, value name[, flags]]
//
// Roots HKCR, HKCU, HKLM, HKU. AddReg flags: 0x1 binary (type in the high word, or
// REG_BINARY), 0x10000 REG_MULTI_SZ, 0x20000 REG_EXPAND_SZ, 0x10001 REG_DWORD, 0x20001
// REG_NONE, 0x2 keep an existing value, 0x4 delete the value, 0x8 append to a multi-string,
// 0x10 create the key only, 0x20 only overwrite an existing value; 0x1000 the 64-bit
// registry view, 0x4000 the 32-bit one (the default, as for the suite's 32-bit installer).
// A DelReg line without a value name (or with an empty one) deletes the key with its
// subkeys.
#pragma once

#include <string>
#include <vector>

#include "InfFile.h"

namespace nx::standins {

struct InfApplyReport {
  unsigned applied = 0;
  // One text per line that could not be applied (a bad root, a registry error).
  std::vector<std::u16string> failures;
};

InfApplyReport applyRegistrySections(const InfFile& inf, std::u16string_view installSection);

}  // namespace nx::standins
