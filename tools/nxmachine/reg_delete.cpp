// reg delete: removes a key with everything below it, one value, or all of a key's values.
#include <ostream>

#include "nxwin/errors.h"
#include "reg_messages.h"
#include "reg_operations.h"
#include "registry_access.h"

namespace nx::tools {

namespace {

constexpr std::string_view kHelp =
    "REG DELETE KeyName [/v ValueName | /ve | /va] [/f] [/reg:32 | /reg:64]\n"
    "\n"
    "  KeyName    [ROOTKEY\\]SubKey\n"
    "             ROOTKEY  [ HKLM | HKCU | HKCR | HKU ]\n"
    "  ValueName  The value name, under the selected Key, to delete.\n"
    "             When omitted, all subkeys and values under the Key are deleted.\n"
    "  /ve        delete the value of empty value name (Default).\n"
    "  /va        delete all values under this key.\n"
    "  /f         Forces the deletion without prompt. Without /f the question is\n"
    "             answered from standard input; empty or closed input answers No.\n"
    "  /reg:32    Specifies the key should be accessed using the 32-bit registry view.\n"
    "  /reg:64    Specifies the key should be accessed using the 64-bit registry view.\n";

// /reg:32 and /reg:64 are not listed because parseRegArgs accepts them for every operation.
constexpr SwitchSpec kSwitches[] = {{"v", true}, {"ve", false}, {"va", false}, {"f", false}};

}  // namespace

int regDelete(std::span<const std::string> args, CommandIo& io) {
  if (asksForHelp(args)) {
    io.out << kHelp;
    return 0;
  }
  const auto parsed = parseRegArgs(args, kSwitches);
  // Counts the mode switches given; it is zero when parsing failed, but the next check refuses
  // that case anyway.
  const int modes = parsed ? int(parsed->has("v")) + int(parsed->has("ve")) + int(parsed->has("va"))
                           : 0;
  // Two modes together, e.g. "/v x /va", are a syntax error.
  if (!parsed || parsed->positional.size() != 1 || modes > 1)
    return fail(io.err, reg_text::invalidSyntax("DELETE"));
  const auto path = parseKeyPath(parsed->positional[0]);
  // A bare root such as "HKLM" is refused, so a whole root can never be deleted.
  if (!path || path->subKey.empty()) return fail(io.err, reg_text::invalidKeyName("DELETE"));
  const bool force = parsed->has("f");
  const auto keyName = utf8(path->display());

  OpenKey key;
  // The key is opened before any question, so a missing key or refused access is reported without
  // prompting.
  LSTATUS rc = openKey(*path, parsed->view, KEY_ALL_ACCESS, key);
  if (rc != ERROR_SUCCESS) return fail(io.err, reg_text::forStatus(rc));

  if (parsed->has("v") || parsed->has("ve")) {
    const auto* v = parsed->value("v");
    // With /ve there is no v value, so the name is empty, which is the (Default) value.
    const std::u16string name = v ? *v : std::u16string();
    // Checked before asking, so a missing value fails without a question.
    if (!valueExists(key.get(), name)) return fail(io.err, reg_text::kNotFound);
    if (!force && !confirm(io, "Delete the registry value " + utf8(displayValueName(name)) +
                                   " (Yes/No)?"))
      return fail(io.out, reg_text::kCanceled);
    rc = deleteValue(key.get(), name);
  } else if (parsed->has("va")) {
    if (!force && !confirm(io, "Delete all values under the registry key " + keyName +
                                   " (Yes/No)?"))
      return fail(io.out, reg_text::kCanceled);
    // All value names are collected before any is deleted. Deletion stops at the first failure,
    // and values already removed stay removed; subkeys are untouched.
    std::vector<RegValue> values;
    rc = listValues(key.get(), values);
    for (std::size_t i = 0; rc == ERROR_SUCCESS && i < values.size(); ++i)
      rc = deleteValue(key.get(), values[i].name);
  } else {
    if (!force && !confirm(io, "Permanently delete the registry key " + keyName + " (Yes/No)?"))
      return fail(io.out, reg_text::kCanceled);
    // The handle is released so that this command holds nothing open on the key while deleteTree
    // removes it by path.
    key.reset();
    rc = deleteTree(*path, parsed->view);
  }
  // rc here comes from whichever branch ran.
  if (rc != ERROR_SUCCESS) return fail(io.err, reg_text::forStatus(rc));
  io.out << reg_text::kSuccess << '\n';
  return 0;
}

}  // namespace nx::tools
