/*
 * Splits caller subkey text into components that keep each name's spelling plus its upper-cased
 * form, joins them onto a key's path, and rewrites HKLM\SOFTWARE paths for the 32-bit view. All
 * comparisons use the upper-cased form, so the literals compared against are written in upper
 * case.
 */
#include "key_path.h"

#include "nxwin/errors.h"
#include "nxwin/text.h"

namespace nx::registry::detail {

namespace {

bool is(const PathComponent& c, std::u16string_view upper) { return c.upper == upper; }

PathComponent wow6432Node() { return makeComponent(u"WOW6432Node"); }

}  // namespace

PathComponent makeComponent(std::u16string_view name) {
  return PathComponent{std::u16string(name), nx::text::upperForCompare(name)};
}

std::u16string KeyPath::upperPath() const {
  std::u16string out;
  for (const auto& c : components) {
    if (!out.empty()) out.push_back(u'\\');
    out += c.upper;
  }
  return out;
}

KeyPath KeyPath::child(const std::vector<PathComponent>& more) const {
  KeyPath out = *this;
  out.components.insert(out.components.end(), more.begin(), more.end());
  return out;
}

DWORD parseSubKey(const char16_t* subKey, std::vector<PathComponent>* out) {
  out->clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::u16string_view rest(subKey);
  if (rest.front() == u'\\') return ERROR_BAD_PATHNAME;
  // As on Windows, trailing separators name nothing more: `a\` and `a\\` open `a` itself.
  while (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
  while (true) {
    const auto sep = rest.find(u'\\');
    const auto name = rest.substr(0, sep);
    // Leading and trailing separators were dealt with above, so an empty name here only comes from
    // two adjacent separators, as in `a\\b`.
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    // The check runs before each push, so at most kMaxKeyDepth components are accepted; one more
    // fails instead of being truncated.
    if (out->size() == kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    out->push_back(makeComponent(name));
    if (sep == std::u16string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return ERROR_SUCCESS;
}

KeyPath redirectForView(KeyPath path, REGSAM view) {
  auto& c = path.components;
  if (c.size() < 2 || !is(c[0], u"HKEY_LOCAL_MACHINE") || !is(c[1], u"SOFTWARE")) return path;
  // SOFTWARE\WOW6432Node\Classes\... is SOFTWARE\Classes\WOW6432Node\...
  if (c.size() >= 4 && is(c[2], u"WOW6432NODE") && is(c[3], u"CLASSES")) {
    // This rewrite happens in both views: SOFTWARE\WOW6432Node\Classes\X becomes
    // SOFTWARE\Classes\WOW6432Node\X, and both components keep the caller's spelling.
    std::swap(c[2], c[3]);
    return path;
  }
  if (!(view & KEY_WOW64_32KEY)) return path;
  // Example: in the 32-bit view HKLM\SOFTWARE\Classes\CLSID gets WOW6432Node inserted at index 3,
  // giving Classes\WOW6432Node\CLSID, while HKLM\SOFTWARE\Foo gets it at index 2.
  const std::size_t at = (c.size() >= 3 && is(c[2], u"CLASSES")) ? 3 : 2;
  if (c.size() > at && is(c[at], u"WOW6432NODE")) return path;  // already the 32-bit side
  c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), wow6432Node());
  return path;
}

REGSAM effectiveView(REGSAM sam, REGSAM inherited) {
  // When a caller passes both flags, the 32-bit view wins because it is tested first.
  if (sam & KEY_WOW64_32KEY) return KEY_WOW64_32KEY;
  if (sam & KEY_WOW64_64KEY) return 0;
  return inherited;
}

}  // namespace nx::registry::detail
