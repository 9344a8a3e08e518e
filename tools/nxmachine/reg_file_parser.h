// Reads registry script files as regedit and reg.exe read them: "Windows Registry Editor
// Version 5.00" and "REGEDIT4" scripts, in UTF-16LE or UTF-8 with a byte-order mark, or in
// the machine's ANSI code page. What can be read becomes a list of changes; a line that
// cannot be read is skipped and recorded, and the rest of the file still counts. Only a
// file that is not a registry script at all is refused whole.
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

// A line that was skipped, and why.
struct RegFileProblem {
  std::size_t line;  // 1-based
  std::string reason;
};

struct RegFileScript {
  std::vector<RegFileChange> changes;
  std::vector<RegFileProblem> skipped;  // lines not applied, in file order
  std::size_t errorLine = 0;  // the file is no registry script: 1-based line of the fault
  std::string error;          // and what is wrong there; empty for a registry script

  bool ok() const { return error.empty(); }
};

RegFileScript parseRegFile(std::span<const BYTE> bytes);

}  // namespace nx::tools
