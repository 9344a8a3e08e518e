/*
 * Routes `nxmachine reg` to one of five operations by its first argument, compared in lower case,
 * and passes the remaining arguments on. It also holds the helpers the operations share. fail
 * prints a line and yields exit code 1. utf8 and displayValueName format names for output. confirm
 * asks a yes/no question on the command's own streams.
 */
#include "reg_command.h"

#include <istream>
#include <ostream>

#include "nxwin/text.h"
#include "reg_messages.h"
#include "reg_operations.h"

namespace nx::tools {

namespace {

constexpr std::string_view kUsage =
    "REG Operation [Parameter List]\n"
    "\n"
    "  Operation  [ QUERY   | ADD     | DELETE  | EXPORT  | IMPORT ]\n"
    "\n"
    "Return Code: (Except for REG COMPARE)\n"
    "\n"
    "  0 - Successful\n"
    "  1 - Failed\n"
    "\n"
    "For help on a specific operation type:\n"
    "\n"
    "  REG Operation /?\n";

struct Operation {
  std::string_view name;
  int (*run)(std::span<const std::string>, CommandIo&);
};

// Names are lower case because runReg lowers the argument first, so "QUERY" and "Query" both reach
// regQuery.
constexpr Operation kOperations[] = {
    {"query", regQuery}, {"add", regAdd}, {"delete", regDelete},
    {"export", regExport}, {"import", regImport},
};

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Returns 1 so a caller can report and exit in one step; operations pass err for errors and out
// for cancellations.
int fail(std::ostream& os, std::string_view message) {
  os << message << '\n';
  return 1;
}

std::string utf8(std::u16string_view text) { return nx::text::toWtf8(text); }

std::u16string displayValueName(std::u16string_view name) {
  return name.empty() ? std::u16string(u"(Default)") : std::u16string(name);
}

// The question is flushed so it appears before the read blocks. Trailing CR and spaces are
// stripped, so "Yes\r" from CRLF input counts; a leading space makes " y" a No, and so does an
// empty line.
bool confirm(CommandIo& io, std::string_view question) {
  io.out << question << ' ' << std::flush;
  std::string answer;
  if (!std::getline(io.in, answer)) {
    io.out << '\n';
    return false;
  }
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' '))
    answer.pop_back();
  answer = lowerAscii(answer);
  return answer == "y" || answer == "yes";
}

int runReg(const std::vector<std::string>& args, CommandIo& io) {
  if (args.empty()) return fail(io.err, reg_text::invalidSyntax(""));
  // These help spellings are compared exactly, before any lowering.
  if (args[0] == "/?" || args[0] == "-?" || args[0] == "--help") {
    io.out << kUsage;
    return 0;
  }
  const auto name = lowerAscii(args[0]);
  for (const auto& op : kOperations) {
    if (op.name == name) return op.run(std::span(args).subspan(1), io);
  }
  return fail(io.err, reg_text::invalidSyntax(""));
}

}  // namespace nx::tools
