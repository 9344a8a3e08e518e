// reg import: applies a registry script. The whole file is read and checked first; only a
// sound file is applied, so a faulty one changes nothing.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "nxwin/errors.h"
#include "reg_file_parser.h"
#include "reg_messages.h"
#include "reg_operations.h"
#include "registry_access.h"

namespace nx::tools {

namespace {

constexpr std::string_view kHelp =
    "REG IMPORT FileName [/reg:32 | /reg:64]\n"
    "\n"
    "  FileName  The name of the disk file to import (local machine only).\n"
    "            \"Windows Registry Editor Version 5.00\" scripts in UTF-16LE with a\n"
    "            byte-order mark, or REGEDIT4 scripts in the machine's ANSI code page.\n"
    "  /reg:32   Specifies the key should be accessed using the 32-bit registry view.\n"
    "  /reg:64   Specifies the key should be accessed using the 64-bit registry view.\n";

std::optional<std::vector<BYTE>> readFile(const std::filesystem::path& file) {
  std::ifstream is(file, std::ios::binary);
  if (!is) return std::nullopt;
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
  if (is.bad()) return std::nullopt;
  return bytes;
}

LSTATUS apply(const RegFileChange& change, RegView view) {
  using K = RegFileChange::Kind;
  OpenKey key;
  switch (change.kind) {
    case K::CreateKey:
      return createKey(change.key, view, key);
    case K::DeleteKey: {
      const LSTATUS rc = deleteTree(change.key, view);
      return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    case K::SetValue: {
      LSTATUS rc = createKey(change.key, view, key);
      return rc == ERROR_SUCCESS ? writeValue(key.get(), change.value) : rc;
    }
    case K::DeleteValue: {
      // Removing what is not there leaves the registry as the script wants it.
      LSTATUS rc = openKey(change.key, view, KEY_SET_VALUE, key);
      if (rc == ERROR_SUCCESS) rc = deleteValue(key.get(), change.value.name);
      return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
  }
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

int regImport(std::span<const std::string> args, CommandIo& io) {
  if (asksForHelp(args)) {
    io.out << kHelp;
    return 0;
  }
  const auto parsed = parseRegArgs(args, {});
  if (!parsed || parsed->positional.size() != 1)
    return fail(io.err, reg_text::invalidSyntax("IMPORT"));
  const std::string fileName = utf8(parsed->positional[0]);
  const auto bytes = readFile(fileName);
  if (!bytes) return fail(io.err, reg_text::kFileOpenError);

  const auto script = parseRegFile(*bytes);
  if (!script.ok()) {
    io.err << reg_text::kRegistryError << '\n'
           << fileName << ", line " << script.errorLine << ": " << script.error << ".\n";
    return 1;
  }
  for (const auto& change : script.changes) {
    if (const LSTATUS rc = apply(change, parsed->view); rc != ERROR_SUCCESS)
      return fail(io.err, reg_text::forStatus(rc));
  }
  io.out << reg_text::kSuccess << '\n';
  return 0;
}

}  // namespace nx::tools
