// reg import: applies a registry script as reg.exe does. Lines that cannot be read are
// skipped and named on standard error; the rest is applied in one registry transaction, so
// a registry failure part-way leaves the registry as it was.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "nxwin/errors.h"
#include "nxwin/registry.h"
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
    "            \"Windows Registry Editor Version 5.00\" or REGEDIT4 scripts, in UTF-16LE\n"
    "            or UTF-8 with a byte-order mark, or in the machine's ANSI code page.\n"
    "            Lines that cannot be read are named on standard error and skipped.\n"
    "  /reg:32   Specifies the key should be accessed using the 32-bit registry view.\n"
    "  /reg:64   Specifies the key should be accessed using the 64-bit registry view.\n";

std::optional<std::vector<BYTE>> readFile(const std::filesystem::path& file) {
  std::ifstream is(file, std::ios::binary);
  if (!is) return std::nullopt;
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
  if (is.bad()) return std::nullopt;
  return bytes;
}

// Applies the changes in order. Consecutive changes to one key share its handle: an import
// of many values is then mostly the value writes themselves.
class Applier {
 public:
  explicit Applier(RegView view) : view_(view) {}

  LSTATUS apply(const RegFileChange& change) {
    using K = RegFileChange::Kind;
    switch (change.kind) {
      case K::CreateKey:
        return keyFor(change.key, true);
      case K::DeleteKey: {
        forget();
        const LSTATUS rc = deleteTree(change.key, view_);
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
      }
      case K::SetValue: {
        const LSTATUS rc = keyFor(change.key, true);
        return rc == ERROR_SUCCESS ? writeValue(key_.get(), change.value) : rc;
      }
      case K::DeleteValue: {
        // Removing what is not there leaves the registry as the script wants it.
        LSTATUS rc = keyFor(change.key, false);
        if (rc == ERROR_SUCCESS) rc = deleteValue(key_.get(), change.value.name);
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
      }
    }
    return ERROR_INVALID_PARAMETER;
  }

 private:
  // Opens (or with `create`, creates) the key unless it is the one already open.
  LSTATUS keyFor(const RegKeyPath& path, bool create) {
    if (key_.get() && path_.root == path.root && path_.subKey == path.subKey)
      return ERROR_SUCCESS;
    forget();
    const LSTATUS rc = create ? createKey(path, view_, key_)
                              : openKey(path, view_, KEY_SET_VALUE, key_);
    if (rc == ERROR_SUCCESS) path_ = path;
    return rc;
  }
  void forget() {
    key_.reset();
    path_ = {};
  }

  RegView view_;
  OpenKey key_;
  RegKeyPath path_;
};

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
  for (const auto& problem : script.skipped)
    io.err << fileName << ", line " << problem.line << ": " << problem.reason
           << "; the line was skipped.\n";

  // A name the registry would refuse fails the whole script before anything changes.
  for (const auto& change : script.changes)
    if (change.value.name.size() > nx::registry::kMaxValueNameLength)
      return fail(io.err, kValueNameTooLong);

  nx::registry::Transaction transaction;
  if (transaction.status() != ERROR_SUCCESS)
    return fail(io.err, reg_text::forStatus(transaction.status()));
  {
    Applier applier(parsed->view);
    for (const auto& change : script.changes) {
      if (const LSTATUS rc = applier.apply(change); rc != ERROR_SUCCESS)
        return fail(io.err, reg_text::forStatus(rc));  // the transaction rolls back
    }
  }
  if (const DWORD rc = transaction.commit(); rc != ERROR_SUCCESS)
    return fail(io.err, reg_text::forStatus(rc));
  io.out << reg_text::kSuccess << '\n';
  return 0;
}

}  // namespace nx::tools
