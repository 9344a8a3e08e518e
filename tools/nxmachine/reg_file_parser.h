// Reads registry script files: regedit 5.00 scripts in UTF-16LE with a byte-order mark and
// REGEDIT4 scripts in the machine's ANSI code page. The whole file is read into a list of
// changes before anything is applied, so a faulty file changes nothing.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "reg_key_path.h"
#include "reg_value.h"

namespace nx::tools {

struct RegFileChange {
  enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
  Kind kind;
  RegKeyPath key;
  RegValue value;  // SetValue: the value; DeleteValue: its name
};

struct RegFileScript {
  std::vector<RegFileChange> changes;
  std::size_t errorLine = 0;  // 1-based line of the first fault; 0 when the file is sound
  std::string error;          // what is wrong there

  bool ok() const { return error.empty(); }
};

RegFileScript parseRegFile(std::span<const BYTE> bytes);

}  // namespace nx::tools
