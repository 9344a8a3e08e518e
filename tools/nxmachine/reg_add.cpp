// reg add: creates a key and sets one of its values: the one /v names, else the default
// value (an empty REG_SZ when no data is given, as reg.exe leaves every key it adds).
#include <ostream>

#include "nxwin/errors.h"
#include "reg_messages.h"
#include "reg_operations.h"
#include "registry_access.h"

namespace nx::tools {

namespace {

constexpr std::string_view kHelp =
    "REG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]\n"
    "        [/reg:32 | /reg:64]\n"
    "\n"
    "  KeyName    [ROOTKEY\\]SubKey\n"
    "             ROOTKEY  [ HKLM | HKCU | HKCR | HKU ]\n"
    "  /v         The value name, under the selected Key, to add.\n"
    "  /ve        adds an empty value name (Default) for the key.\n"
    "             Without /v the (Default) value is set, to empty text without /d.\n"
    "  /t         RegKey data types\n"
    "             [ REG_SZ    | REG_MULTI_SZ | REG_EXPAND_SZ |\n"
    "               REG_DWORD | REG_QWORD    | REG_BINARY    | REG_NONE |\n"
    "               REG_DWORD_LITTLE_ENDIAN  | REG_DWORD_BIG_ENDIAN ]\n"
    "             If omitted, REG_SZ is assumed.\n"
    "  /s         Specify one character that you use as the separator in your data\n"
    "             string for REG_MULTI_SZ. If omitted, use \"\\0\" as the separator.\n"
    "  /d         The data to assign to the registry ValueName being added.\n"
    "             REG_DWORD and REG_QWORD take decimal or 0x hexadecimal numbers\n"
    "             (REG_DWORD needs /d), REG_BINARY hexadecimal digits, REG_NONE text.\n"
    "  /f         Force overwriting the existing registry entry without prompt.\n"
    "             Without /f the question is answered from standard input; when the\n"
    "             input is empty or closed the answer is No and nothing changes.\n"
    "  /reg:32    Specifies the key should be accessed using the 32-bit registry view.\n"
    "  /reg:64    Specifies the key should be accessed using the 64-bit registry view.\n";

constexpr SwitchSpec kSwitches[] = {{"v", true},  {"ve", false}, {"t", true},
                                    {"s", true},  {"d", true},   {"f", false}};

}  // namespace

int regAdd(std::span<const std::string> args, CommandIo& io) {
  if (asksForHelp(args)) {
    io.out << kHelp;
    return 0;
  }
  const auto syntaxError = [&io] { return fail(io.err, reg_text::invalidSyntax("ADD")); };
  const auto parsed = parseRegArgs(args, kSwitches);
  if (!parsed || parsed->positional.size() != 1 || (parsed->has("v") && parsed->has("ve")))
    return syntaxError();
  const auto path = parseKeyPath(parsed->positional[0]);
  if (!path || path->subKey.empty()) return fail(io.err, reg_text::invalidKeyName("ADD"));

  // Everything is checked before the registry is touched, so a bad line changes nothing.
  RegValue value;
  if (const auto* v = parsed->value("v")) value.name = *v;
  if (value.name.size() > nx::registry::kMaxValueNameLength)
    return fail(io.err, kValueNameTooLong);
  value.type = REG_SZ;
  if (const auto* t = parsed->value("t")) {
    const auto type = typeFromAddName(utf8(*t));
    if (!type) return syntaxError();
    value.type = *type;
  }
  std::u16string separator = u"\\0";
  if (const auto* s = parsed->value("s")) {
    if (s->size() != 1) return syntaxError();
    separator = *s;
  }
  auto data = dataFromArgument(value.type, parsed->value("d"), separator);
  if (!data) return syntaxError();
  value.data = std::move(*data);

  // Asks before changing a value that exists; writing what is already there asks nothing,
  // so that a bare "reg add KEY" on a key with an empty default value needs no /f.
  OpenKey existing;
  RegValue old;
  if (!parsed->has("f") &&
      openKey(*path, parsed->view, KEY_QUERY_VALUE, existing) == ERROR_SUCCESS &&
      readValue(existing.get(), value.name, old) == ERROR_SUCCESS &&
      (old.type != value.type || old.data != value.data)) {
    const auto question =
        "Value " + utf8(displayValueName(value.name)) + " exists, overwrite(Yes/No)?";
    if (!confirm(io, question)) return fail(io.out, reg_text::kCanceled);
  }

  OpenKey key;
  LSTATUS rc = createKey(*path, parsed->view, key);
  if (rc == ERROR_SUCCESS) rc = writeValue(key.get(), value);
  if (rc != ERROR_SUCCESS) return fail(io.err, reg_text::forStatus(rc));
  io.out << reg_text::kSuccess << '\n';
  return 0;
}

}  // namespace nx::tools
