/*
 * Lays out an emulated Windows machine in a host directory and reads and writes its OS profile. A
 * machine directory holds machine.profile, registry.db and drive_c; the profile is key=value text
 * whose name line may load a built-in profile from findProfile before the other lines override
 * single fields. writeProfile replaces the file through a renamed temporary and then calls
 * detail::profileRewritten so cached profiles are read again. hostPath and windowsPath map C: to
 * drive_c under root() and Z: to the host's root directory, matching existing names without regard
 * to case.
 */
#include "nxwin/machine.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine_snapshot.h"
#include "nxwin/text.h"

namespace fs = std::filesystem;

namespace nx::machine {

// Lowers the module name and strips a trailing .dll, so KERNEL32.DLL with SetDefaultDllDirectories
// becomes kernel32!SetDefaultDllDirectories; the function keeps its case and entries must match
// exactly. A module named just .dll is left as is.
bool OsProfile::lacksExport(std::string_view module, std::string_view function) const {
  std::string key;
  for (char c : module) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".dll") == 0) key.resize(key.size() - 4);
  key += '!';
  key += function;
  for (const auto& m : missingExports)
    if (m == key) return true;
  return false;
}

fs::path profilePath(const fs::path& r) { return r / "machine.profile"; }
fs::path registryPath(const fs::path& r) { return r / "registry.db"; }
fs::path driveC(const fs::path& r) { return r / "drive_c"; }

// A directory is a machine only when its profile is a regular file; any error reads as false.
bool isMachine(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(profilePath(dir), ec);
}

namespace {

// Only spaces, tabs and carriage returns are trimmed, so CRLF files parse; all-blank input gives
// an empty string.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  // Blank items are dropped: a,,b gives two entries and an empty value gives none.
  while (std::getline(ss, item, ','))
    if (!trim(item).empty()) out.push_back(trim(item));
  return out;
}

}  // namespace

OsProfile readProfile(const fs::path& machineRoot) {
  std::ifstream in(profilePath(machineRoot), std::ios::binary);
  // A missing or unreadable profile yields the default OsProfile rather than an error.
  if (!in) return OsProfile{};
  std::ostringstream text;
  text << in.rdbuf();
  return parseProfile(text.view());
}

OsProfile parseProfile(std::string_view text) {
  OsProfile p;
  // A named profile supplies the defaults; explicit lines override single fields.
  std::vector<std::pair<std::string, std::string>> fields;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string line = trim(std::string(text.substr(0, newline)));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    // Lines without = are skipped; only the first = splits, so a value may itself contain =.
    if (eq == std::string::npos) continue;
    fields.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  // Names are applied in a pass of their own, so a name line anywhere sets the base before any
  // other field; an unknown name keeps the defaults, and with several name lines the last known
  // one wins.
  for (const auto& [k, v] : fields)
    if (k == "name")
      if (auto known = findProfile(v)) p = *known;
  // strtoul with base 0 accepts decimal, 0x hex and leading-zero octal, and unparsable text gives
  // 0; the WORD and BYTE fields keep the low bits.
  const auto num = [](const std::string& v) { return static_cast<DWORD>(std::strtoul(v.c_str(), nullptr, 0)); };
  for (const auto& [k, v] : fields) {
    // The written name is kept even when no built-in profile has it.
    if (k == "name") p.name = v;
    else if (k == "productVersion") p.productVersion = v;
    else if (k == "majorVersion") p.majorVersion = num(v);
    else if (k == "minorVersion") p.minorVersion = num(v);
    else if (k == "buildNumber") p.buildNumber = num(v);
    else if (k == "servicePackMajor") p.servicePackMajor = static_cast<WORD>(num(v));
    else if (k == "servicePackMinor") p.servicePackMinor = static_cast<WORD>(num(v));
    else if (k == "platformId") p.platformId = num(v);
    else if (k == "productType") p.productType = static_cast<BYTE>(num(v));
    else if (k == "ansiCodePage") p.ansiCodePage = num(v);
    else if (k == "uiLocale") p.uiLocale = num(v);
    else if (k == "missingExports") p.missingExports = splitList(v);
  }
  return p;
}

// The record goes to machine.profile.tmp and is renamed over the target, so a reader sees either
// the old file or the whole new one; false means the temporary could not be opened, flushed or
// renamed.
bool writeProfile(const fs::path& machineRoot, const OsProfile& p) {
  const fs::path target = profilePath(machineRoot);
  const fs::path tmp = target.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << "# OS profile of this emulated Windows machine\n";
    out << "name=" << p.name << "\n";
    out << "productVersion=" << p.productVersion << "\n";
    out << "majorVersion=" << p.majorVersion << "\n";
    out << "minorVersion=" << p.minorVersion << "\n";
    out << "buildNumber=" << p.buildNumber << "\n";
    out << "servicePackMajor=" << p.servicePackMajor << "\n";
    out << "servicePackMinor=" << p.servicePackMinor << "\n";
    out << "platformId=" << p.platformId << "\n";
    // Cast so the byte is written as a number, not as a character.
    out << "productType=" << static_cast<unsigned>(p.productType) << "\n";
    out << "ansiCodePage=" << p.ansiCodePage << "\n";
    out << "uiLocale=" << p.uiLocale << "\n";
    out << "missingExports=";
    for (std::size_t i = 0; i < p.missingExports.size(); ++i)
      out << (i ? "," : "") << p.missingExports[i];
    out << "\n";
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return false;
  // Cached profiles are told to reread only after the new file is in place.
  detail::profileRewritten();
  return true;
}

namespace {

// Finds `name` in `dir` ignoring case; the exact spelling wins when it exists.
fs::path matchComponent(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  const fs::path exact = dir / name;
  // symlink_status lets even a dangling link count as the exact match.
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  const std::u16string want = nx::text::upperForCompare(nx::text::fromUtf8(name));
  // The first case-insensitive match in directory order wins; if the directory cannot be read or
  // nothing matches, the exact spelling is returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (nx::text::upperForCompare(nx::text::fromUtf8(candidate)) == want) return it->path();
  }
  return exact;
}

}  // namespace

// Only absolute paths on C: or Z: map, in either letter case; C:foo and other drives give nullopt.
// Example: c:\Windows\..\Temp\.\x with drive_c holding TEMP gives root()/drive_c/TEMP/x.
std::optional<fs::path> hostPath(std::u16string_view win) {
  if (win.size() < 2 || win[1] != u':') return std::nullopt;
  const char16_t drive = nx::text::toUpperForCompare(win[0]);
  fs::path base;
  if (drive == u'C')
    base = driveC(root());
  else if (drive == u'Z')
    base = "/";
  else
    return std::nullopt;
  std::u16string_view rest = win.substr(2);
  if (!rest.empty() && rest[0] != u'\\' && rest[0] != u'/') return std::nullopt;  // drive-relative
  std::vector<std::string> parts;
  std::u16string current;
  const auto flush = [&] {
    if (current.empty() || current == u".") {
    } else if (current == u"..") {
      // A .. at the top is dropped, so the result never climbs above the drive's base.
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(nx::text::toUtf8(current));
    }
    current.clear();
  };
  for (char16_t c : rest) {
    if (c == u'\\' || c == u'/')
      flush();
    else
      current.push_back(c);
  }
  flush();
  fs::path p = base;
  std::error_code ec;
  for (const auto& part : parts) {
    // Once a component is not an existing directory there is nothing to match against, and the
    // remaining parts are appended as written.
    if (fs::is_directory(p, ec))
      p = matchComponent(p, part);
    else
      p /= part;
  }
  return p;
}

std::u16string windowsPath(const fs::path& host) {
  const fs::path abs = fs::absolute(host).lexically_normal();
  const fs::path c = fs::absolute(driveC(root())).lexically_normal();
  const auto rel = abs.lexically_relative(c);
  std::u16string out;
  std::string tail;
  // A relative path beginning with .. lies outside drive_c, and an empty one means no relative
  // path could be formed; both take the Z: form.
  if (!rel.empty() && rel.native().rfind("..", 0) != 0) {
    out = u"C:\\";
    tail = rel == "." ? "" : rel.generic_string();
  } else {
    out = u"Z:\\";
    tail = abs.generic_string().substr(1);
  }
  for (char16_t ch : nx::text::fromUtf8(tail)) out.push_back(ch == u'/' ? u'\\' : ch);
  return out;
}

}  // namespace nx::machine
