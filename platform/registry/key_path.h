// Key paths: splitting a caller's subkey text, joining it to the key it is relative to,
// and the 32-bit view's redirection. Paths are kept as components with their case plus
// their upper-cased form, which is what names are compared by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nxwin/registry.h"

namespace nx::registry::detail {

// Fixed database ids of the hive roots.
constexpr std::int64_t kMachineRootId = 1;
constexpr std::int64_t kCurrentUserRootId = 2;
constexpr std::int64_t kUsersRootId = 3;

using nx::registry::kMaxKeyDepth;
using nx::registry::kMaxKeyNameLength;
using nx::registry::kMaxValueNameLength;

struct PathComponent {
  std::u16string name;  // as the caller spelled it
  std::u16string upper;  // upper-cased unit by unit, for comparison
};

struct KeyPath {
  std::vector<PathComponent> components;  // starting with the hive root

  // "HKEY_LOCAL_MACHINE\SOFTWARE\NORVEX": the path compared as a whole (change watches).
  std::u16string upperPath() const;
  // Levels below the hive root.
  std::size_t depth() const { return components.empty() ? 0 : components.size() - 1; }
  // Extends this path by a parsed subkey.
  KeyPath child(const std::vector<PathComponent>& more) const;
};

// Where a key is: its path after view redirection and that path upper-cased. Handles and
// the cache of resolved opens share one, so handing out a handle copies no path.
struct KeyLocation {
  KeyPath path;
  std::u16string upper;  // path.upperPath()
};

// Splits a subkey path at "\", in one pass. Null or empty gives no components. A leading
// "\", an empty component in the middle ("a\\b") or a component longer than 255 units
// gives ERROR_BAD_PATHNAME / ERROR_INVALID_PARAMETER; trailing "\"s are accepted and
// ignored. More components than any key can have below a root give ERROR_INVALID_PARAMETER.
DWORD parseSubKey(const char16_t* subKey, std::vector<PathComponent>* out);

PathComponent makeComponent(std::u16string_view name);

// The path that `path` means in the given view (KEY_WOW64_32KEY or 0). The 32-bit view
// sees HKLM\SOFTWARE\<x> at HKLM\SOFTWARE\WOW6432Node\<x> and HKLM\SOFTWARE\Classes\<x>
// (which HKCR is) at HKLM\SOFTWARE\Classes\WOW6432Node\<x>. In either view
// HKLM\SOFTWARE\WOW6432Node\Classes is the link to HKLM\SOFTWARE\Classes\WOW6432Node.
KeyPath redirectForView(KeyPath path, REGSAM view);

// The view bits a call asks for: KEY_WOW64_32KEY, else the 64-bit view's 0 when
// KEY_WOW64_64KEY is given, else `inherited` (the handle's own view).
REGSAM effectiveView(REGSAM sam, REGSAM inherited);

}  // namespace nx::registry::detail
