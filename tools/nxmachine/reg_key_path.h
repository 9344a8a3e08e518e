// Registry key paths as reg.exe and .reg files spell them: a root (HKLM, HKEY_LOCAL_MACHINE,
// ...) followed by a subkey path, read in one of the registry views.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nxwin/registry.h"

namespace nx::tools {

// /reg:32 and /reg:64; Native is the tool's own (64-bit) view.
enum class RegView { Native, Bits32, Bits64 };
REGSAM viewFlag(RegView view);

struct RegKeyPath {
  HKEY root = nullptr;
  std::u16string rootName;  // long form, such as HKEY_LOCAL_MACHINE
  std::u16string subKey;    // no leading or trailing backslash; empty for the root itself

  // The path as reg.exe prints it: the long root name, then the subkey path.
  std::u16string display() const;
  RegKeyPath child(std::u16string_view name) const;
};

// Parses "HKLM\Software\X" and its long form, in one pass. Nothing for unknown roots,
// remote machines ("\\host\HKLM"), empty path components, names over 255 characters and
// paths more than 512 levels deep; one trailing backslash is ignored.
std::optional<RegKeyPath> parseKeyPath(std::u16string_view text);

}  // namespace nx::tools
