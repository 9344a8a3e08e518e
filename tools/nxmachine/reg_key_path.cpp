/*
 * Turns the root names reg.exe accepts into predefined handles and long names, checks a key path
 * against Windows' name-length and depth limits, and maps a registry view to the access flag that
 * selects it. parseKeyPath finds the root with findRoot and stores its long name, so display()
 * prints HKEY_LOCAL_MACHINE whether the user wrote HKLM or the long form.
 */
#include "reg_key_path.h"

#include <algorithm>

#include "nxwin/text.h"

namespace nx::tools {

namespace {

struct RootName {
  std::u16string_view shortName;
  std::u16string_view longName;
  HKEY key;
};

// Compares case-insensitively against both spellings and returns a pointer into the static table,
// which stays valid for the whole run, or null for any other name, an empty one included.
const RootName* findRoot(std::u16string_view name) {
  static const RootName kRoots[] = {
      {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {u"HKU", u"HKEY_USERS", HKEY_USERS},
  };
  for (const auto& r : kRoots) {
    if (nx::text::equalsIgnoreCase(name, r.shortName) ||
        nx::text::equalsIgnoreCase(name, r.longName))
      return &r;
  }
  return nullptr;
}

}  // namespace

// Native adds no WOW64 flag (0), so the key opens in the process's own view.
REGSAM viewFlag(RegView view) {
  switch (view) {
    case RegView::Bits32:
      return KEY_WOW64_32KEY;
    case RegView::Bits64:
      return KEY_WOW64_64KEY;
    case RegView::Native:
      break;
  }
  return 0;
}

std::u16string RegKeyPath::display() const {
  return subKey.empty() ? rootName : rootName + u"\\" + subKey;
}

RegKeyPath RegKeyPath::child(std::u16string_view name) const {
  RegKeyPath c = *this;
  if (!c.subKey.empty()) c.subKey += u'\\';
  c.subKey += name;
  return c;
}

std::optional<RegKeyPath> parseKeyPath(std::u16string_view text) {
  if (text.ends_with(u'\\')) text.remove_suffix(1);
  // With no backslash, find gives npos and substr(0, npos) takes the whole text as the root name,
  // so "HKLM" alone yields the root with an empty subkey.
  const auto slash = text.find(u'\\');
  const auto* root = findRoot(text.substr(0, slash));
  if (!root) return std::nullopt;
  RegKeyPath path{root->key, std::u16string(root->longName), {}};
  if (slash == std::u16string_view::npos) return path;
  const auto sub = text.substr(slash + 1);
  // Empty components ("A\\B", a second trailing backslash) name no key.
  if (sub.empty() || sub.starts_with(u'\\') || sub.find(u"\\\\") != std::u16string_view::npos ||
      sub.ends_with(u'\\'))
    return std::nullopt;
  // Windows refuses key names longer than 255 characters and keys deeper than 512 levels;
  // say so before anything changes.
  std::size_t levels = 0;
  // start <= size lets the last component, which has no backslash after it, be checked too: for
  // "A\B" the ends are 1 and then 3, giving two levels.
  for (std::size_t start = 0; start <= sub.size();) {
    const auto end = std::min(sub.find(u'\\', start), sub.size());
    if (end - start > nx::registry::kMaxKeyNameLength || ++levels > nx::registry::kMaxKeyDepth)
      return std::nullopt;
    start = end + 1;
  }
  path.subKey = std::u16string(sub);
  return path;
}

}  // namespace nx::tools
