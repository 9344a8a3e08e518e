// reg query: a key's values and subkeys in reg.exe's layout.
//
//   <blank line>
//   HKEY_LOCAL_MACHINE\Software\Key
//       Name    REG_SZ    data
//   <blank line>
//   HKEY_LOCAL_MACHINE\Software\Key\Subkey
#include <ostream>

#include "nxwin/errors.h"
#include "reg_messages.h"
#include "reg_operations.h"
#include "registry_access.h"

namespace nx::tools {

namespace {

constexpr std::string_view kHelp =
    "REG QUERY KeyName [/v [ValueName] | /ve] [/s] [/se Separator] [/reg:32 | /reg:64]\n"
    "\n"
    "  KeyName    [ROOTKEY\\]SubKey\n"
    "             ROOTKEY  [ HKLM | HKCU | HKCR | HKU ]\n"
    "  /v         Queries for a specific registry key value.\n"
    "  /ve        Queries for the default value or empty value name (Default).\n"
    "  /s         Queries all subkeys and values recursively (like dir /s).\n"
    "  /se        Specifies the separator for REG_MULTI_SZ (default \"\\0\").\n"
    "  /reg:32    Specifies the key should be accessed using the 32-bit registry view.\n"
    "  /reg:64    Specifies the key should be accessed using the 64-bit registry view.\n";

constexpr SwitchSpec kSwitches[] = {{"v", true}, {"ve", false}, {"s", false}, {"se", true}};

// Holds the output streams, view and REG_MULTI_SZ separator that the printing and both recursive
// walks share, so each recursion level reuses them instead of taking them as parameters.
struct Query {
  CommandIo& io;
  RegView view;
  std::u16string separator;

  // Four spaces of indent and four between name, type name and data; the data text comes from
  // queryDataText with the separator, so REG_MULTI_SZ strings are joined by it.
  void printValue(const RegValue& v) const {
    io.out << "    " << utf8(displayValueName(v.name)) << "    " << typeName(v.type) << "    "
           << utf8(queryDataText(v, separator)) << '\n';
  }

  // `path` and every key below it in enumeration order, each with its values and a blank
  // line.
  LSTATUS listTree(const RegKeyPath& path, bool isTop) const {
    OpenKey key;
    LSTATUS rc = openKey(path, view, KEY_READ, key);
    // Only the key the user named reports a failure to open; a subkey that cannot be opened is
    // skipped and the walk goes on with its siblings.
    if (rc != ERROR_SUCCESS) return isTop ? rc : ERROR_SUCCESS;
    std::vector<RegValue> values;
    std::vector<std::u16string> subkeys;
    // Once a key is open, a failure to list its values or subkeys ends the whole walk, and the
    // status passes up through every recursion level.
    if ((rc = listValues(key.get(), values)) != ERROR_SUCCESS) return rc;
    if ((rc = listSubkeys(key.get(), subkeys)) != ERROR_SUCCESS) return rc;
    // As reg.exe, a key that only holds subkeys is not named itself: its subkeys follow.
    if (!values.empty() || subkeys.empty()) {
      io.out << utf8(path.display()) << '\n';
      for (const auto& v : values) printValue(v);
      io.out << '\n';
    }
    // Depth first: each subkey's whole tree is printed before its next sibling.
    for (const auto& sub : subkeys)
      if ((rc = listTree(path.child(sub), false)) != ERROR_SUCCESS) return rc;
    return ERROR_SUCCESS;
  }

  // Keys at or below `path` that hold the value `name`; returns the number found.
  std::size_t findValue(const RegKeyPath& path, std::u16string_view name) const {
    OpenKey key;
    // A key that cannot be opened adds no matches and its subtree is not searched.
    if (openKey(path, view, KEY_READ, key) != ERROR_SUCCESS) return 0;
    std::size_t found = 0;
    RegValue value;
    if (readValue(key.get(), name, value) == ERROR_SUCCESS) {
      io.out << utf8(path.display()) << '\n';
      printValue(value);
      io.out << '\n';
      ++found;
    }
    std::vector<std::u16string> subkeys;
    // The listing's status is not checked, so a failed listing does not end the search.
    listSubkeys(key.get(), subkeys);
    for (const auto& sub : subkeys) found += findValue(path.child(sub), name);
    return found;
  }
};

}  // namespace

int regQuery(std::span<const std::string> args, CommandIo& io) {
  if (asksForHelp(args)) {
    io.out << kHelp;
    return 0;
  }
  const auto parsed = parseRegArgs(args, kSwitches);
  // /v and /ve both name a value, so giving both is a syntax error, as is anything other than
  // exactly one key name.
  if (!parsed || parsed->positional.size() != 1 || (parsed->has("v") && parsed->has("ve")))
    return fail(io.err, reg_text::invalidSyntax("QUERY"));
  const auto path = parseKeyPath(parsed->positional[0]);
  if (!path) return fail(io.err, reg_text::invalidKeyName("QUERY"));
  const auto* se = parsed->value("se");
  // An empty /se separator is refused; without /se the separator is the two characters \0, as
  // reg.exe prints them.
  if (se && se->empty()) return fail(io.err, reg_text::invalidSyntax("QUERY"));

  Query query{io, parsed->view, se ? *se : std::u16string(u"\\0")};
  const bool recursive = parsed->has("s");
  // The named key is opened before any output, even for /s, so a missing or unreadable key fails
  // with its message alone.
  OpenKey key;
  if (const LSTATUS rc = openKey(*path, parsed->view, KEY_READ, key); rc != ERROR_SUCCESS)
    return fail(io.err, reg_text::forStatus(rc));

  const auto* valueName = parsed->value("v");
  if (valueName || parsed->has("ve")) {
    const std::u16string name = valueName ? *valueName : std::u16string();
    if (recursive) {
      io.out << '\n';
      const auto found = query.findValue(*path, name);
      io.out << "End of search: " << found << " match(es) found.\n";
      // Exit code 1 when nothing matched, after the summary line is still printed.
      return found > 0 ? 0 : 1;
    }
    RegValue value;
    const LSTATUS rc = readValue(key.get(), name, value);
    // A missing default value (empty name) is no error: it is shown below as an unset REG_SZ; any
    // other missing value fails.
    if (rc != ERROR_SUCCESS && !(rc == ERROR_FILE_NOT_FOUND && name.empty()))
      return fail(io.err, reg_text::forStatus(rc));
    io.out << '\n' << utf8(path->display()) << '\n';
    if (rc == ERROR_SUCCESS)
      query.printValue(value);
    else
      io.out << "    (Default)    REG_SZ    (value not set)\n";
    io.out << '\n';
    return 0;
  }

  io.out << '\n';
  if (recursive) {
    // isTop is true here so that a failure to open the named key is reported rather than skipped.
    const LSTATUS rc = query.listTree(*path, true);
    return rc == ERROR_SUCCESS ? 0 : fail(io.err, reg_text::forStatus(rc));
  }
  std::vector<RegValue> values;
  std::vector<std::u16string> subkeys;
  LSTATUS rc = listValues(key.get(), values);
  if (rc == ERROR_SUCCESS) rc = listSubkeys(key.get(), subkeys);
  if (rc != ERROR_SUCCESS) return fail(io.err, reg_text::forStatus(rc));
  // reg.exe names the key itself only above its values; subkeys follow as full paths.
  if (!values.empty() || subkeys.empty()) {
    io.out << utf8(path->display()) << '\n';
    for (const auto& v : values) query.printValue(v);
    io.out << '\n';
  }
  // Without /s the subkeys are only printed as full paths, never opened.
  for (const auto& sub : subkeys) io.out << utf8(path->child(sub).display()) << '\n';
  return 0;
}

}  // namespace nx::tools
