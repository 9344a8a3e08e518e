/*
 * Builds reg.exe's syntax and key-name error texts, each followed by a usage hint naming the
 * operation, and sorts registry status codes into the few messages reg.exe prints.
 */
#include "reg_messages.h"

#include "nxwin/errors.h"

namespace nx::tools::reg_text {

namespace {

std::string usageHint(std::string_view op) {
  std::string hint = "Type \"REG ";
  if (!op.empty()) {
    hint += op;
    hint += ' ';
  }
  return hint + "/?\" for usage.";
}

}  // namespace

std::string invalidSyntax(std::string_view op) {
  return "ERROR: Invalid syntax.\n" + usageHint(op);
}

std::string invalidKeyName(std::string_view op) {
  return "ERROR: Invalid key name.\n" + usageHint(op);
}

// Not-found, missing-path and deleted-key codes all read as not found; any code not listed falls
// to the generic registry error.
std::string_view forStatus(LSTATUS status) {
  switch (static_cast<DWORD>(status)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_KEY_DELETED:
      return kNotFound;
    case ERROR_ACCESS_DENIED:
      return kAccessDenied;
    case ERROR_LOCK_VIOLATION:
      return kRegistryLocked;
    default:
      return kRegistryError;
  }
}

}  // namespace nx::tools::reg_text
