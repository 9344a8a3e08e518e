/*
 * Implements the trace subcommand over the nx::etw session functions. runTrace parses every option
 * after the command word into one Options record before dispatching. An unknown or malformed
 * option therefore fails whatever the command is. Each command then checks only the positional
 * names and options it needs. report turns the status codes of the etw calls into an exit code and
 * a message. dump reads a session's or a file's records and formats each one through decodeEvent.
 */
#include "trace_command.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>

#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/etw.h"
#include "nxwin/text.h"
#include "trace_decoder.h"

namespace nx::tools {

namespace {

void printHelp(std::ostream& os) {
  os << "Usage: nxmachine trace COMMAND ...\n"
        "Controls the machine's ETW trace sessions and reads their events.\n\n"
        "  start NAME [--provider GUID] [--level N] [--flags X] [--file PATH] [--max-size BYTES]\n"
        "                  start a session (events go to traces/NAME.etl unless --file),\n"
        "                  optionally enabling one provider at once\n"
        "  stop NAME       stop a session; its log file stays\n"
        "  enable NAME --provider GUID [--level N] [--flags X]\n"
        "                  enable a provider in a session (level 0: the provider's own choice)\n"
        "  disable NAME --provider GUID\n"
        "  list            the sessions, their files and providers\n"
        "  dump NAME|FILE [--json]\n"
        "                  decode the events of a session or a log file, one per line\n\n"
        "The rollback tool's provider is {E16CA450-55CC-11E0-B8AF-0800200C9A66}; at level N it\n"
        "writes the records of severity N and above (and always those of severity 3 and 6).\n";
}

// Filled by parseOptions. level and flags stay 0 when not given, and maxBytes starts from the
// library's default size.
struct Options {
  std::vector<std::string> positional;
  std::optional<GUID> provider;
  unsigned level = 0;
  unsigned long flags = 0;
  std::string file;
  std::uint64_t maxBytes = nx::etw::kDefaultMaxBytes;
  bool json = false;
};

// Base 0 picks hexadecimal when a 0x or 0X prefix is followed by digits, and decimal otherwise.
// 0x1F gives 31 and 31 gives 31. A bare 0x fails because it stays in base 10 and leaves the x
// unparsed. The whole text must be non-empty and fully consumed, and values out of range for T
// fail in from_chars.
template <class T>
bool parseNumber(const std::string& text, T& value, int base = 10) {
  std::string_view digits = text;
  if (base == 0) {
    base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
  }
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

// Parses the options; false (with a message) on anything it does not understand.
bool parseOptions(const std::vector<std::string>& args, std::size_t first, Options& o, std::ostream& err) {
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // Advances i past the value, so the loop does not treat the value as an argument of its own.
    auto value = [&]() -> const std::string& { return args[++i]; };
    // --json is the only option without a value, so it is tested before the needs-a-value check.
    if (a == "--json") {
      o.json = true;
    } else if (a.rfind("--", 0) == 0 && !hasValue) {
      err << "nxmachine trace: " << a << " needs a value\n";
      return false;
    } else if (a == "--provider") {
      GUID g{};
      const std::u16string text = nx::text::fromUtf8(value());
      if (FAILED(CLSIDFromString(text.c_str(), &g))) {
        err << "nxmachine trace: not a GUID in braces: " << args[i] << '\n';
        return false;
      }
      o.provider = g;
    } else if (a == "--level") {
      // Decimal only. The 255 limit keeps the later cast to UCHAR from losing bits.
      if (!parseNumber(value(), o.level) || o.level > 255) {
        err << "nxmachine trace: --level takes 0..255\n";
        return false;
      }
    } else if (a == "--flags") {
      // Accepts decimal or 0x hexadecimal; for example, 0x10 is 16.
      if (!parseNumber(value(), o.flags, 0) || o.flags > 0xFFFFFFFFul) {
        err << "nxmachine trace: --flags takes a 32-bit number (0x... for hexadecimal)\n";
        return false;
      }
    } else if (a == "--file") {
      o.file = value();
    } else if (a == "--max-size") {
      // Sizes below 1024 bytes are refused.
      if (!parseNumber(value(), o.maxBytes) || o.maxBytes < 1024) {
        err << "nxmachine trace: --max-size takes a number of bytes, at least 1024\n";
        return false;
      }
    } else if (a.rfind("--", 0) == 0) {
      err << "nxmachine trace: unknown option " << a << '\n';
      return false;
    } else {
      // Anything not starting with -- is a positional argument, such as a session name or file
      // path.
      o.positional.push_back(a);
    }
  }
  return true;
}

// Returns 0 only for ERROR_SUCCESS. Every other code prints a message and returns 1, so callers
// can return the result directly.
int report(DWORD rc, const std::string& name, std::ostream& err) {
  switch (rc) {
    case ERROR_SUCCESS: return 0;
    case ERROR_ALREADY_EXISTS: err << "nxmachine trace: session " << name << " is already running\n"; break;
    case ERROR_NOT_FOUND: err << "nxmachine trace: no such session or provider: " << name << '\n'; break;
    case ERROR_INVALID_PARAMETER:
      err << "nxmachine trace: invalid session name (letters, digits, . - _ { }; at most 64): " << name << '\n';
      break;
    // A path-not-found status from the etw functions is reported as running outside a machine.
    case ERROR_PATH_NOT_FOUND: err << "nxmachine trace: no machine here; run 'nxmachine init' first\n"; break;
    default: err << "nxmachine trace: failed with error " << rc << '\n';
  }
  return 1;
}

// Commands that act on a session need exactly one positional name.
bool oneName(const Options& o, std::ostream& err) {
  if (o.positional.size() == 1) return true;
  err << "nxmachine trace: expected one session name\n";
  return false;
}

int start(const Options& o, CommandIo& io) {
  if (!oneName(o, io.err)) return 1;
  const std::string& name = o.positional[0];
  std::filesystem::path file;
  // A relative --file is made absolute against the current directory. An empty path leaves the
  // choice of log file to startSession.
  if (!o.file.empty()) file = std::filesystem::absolute(o.file);
  if (const int rc = report(nx::etw::startSession(name, file, o.maxBytes), name, io.err)) return rc;
  if (o.provider) {
    if (const int rc = report(nx::etw::enableProvider(name, *o.provider, static_cast<UCHAR>(o.level),
                                                      static_cast<ULONG>(o.flags)),
                              name, io.err)) {
      // A session whose provider could not be enabled is stopped again, so start either fully
      // succeeds or leaves no session running.
      nx::etw::stopSession(name);
      return rc;
    }
  }
  // The session is looked up again to print the log file actually in use, or ? if it is not found.
  const auto session = nx::etw::findSession(name);
  io.out << "Started " << name << ", writing to " << (session ? session->logFile.string() : "?") << '\n';
  return 0;
}

int enable(const Options& o, CommandIo& io, bool on) {
  if (!oneName(o, io.err)) return 1;
  if (!o.provider) {
    io.err << "nxmachine trace: --provider GUID is required\n";
    return 1;
  }
  const std::string& name = o.positional[0];
  // disable ignores --level and --flags; enable passes them on, with level already limited to
  // 0..255.
  const DWORD rc = on ? nx::etw::enableProvider(name, *o.provider, static_cast<UCHAR>(o.level),
                                                static_cast<ULONG>(o.flags))
                      : nx::etw::disableProvider(name, *o.provider);
  return report(rc, name, io.err);
}

int list(CommandIo& io) {
  const auto sessions = nx::etw::listSessions();
  if (sessions.empty()) io.out << "No trace sessions.\n";
  for (const auto& s : sessions) {
    io.out << s.name << "  " << s.logFile.string() << "  max " << s.maxBytes << " bytes";
    // Event and drop counts are shown only when the log file can be read.
    if (const auto file = nx::etw::readTraceFile(s.logFile))
      io.out << ", " << file->records.size() << " events, " << file->droppedEvents << " dropped";
    io.out << '\n';
    for (const auto& p : s.providers) {
      char flags[16];
      // Flags print as eight upper-case hex digits; for example, 16 prints as 0x00000010.
      std::snprintf(flags, sizeof flags, "0x%08X", p.flags);
      io.out << "  " << guidText(p.provider) << " level " << unsigned(p.level) << " flags " << flags << '\n';
    }
  }
  return 0;
}

int dump(const Options& o, CommandIo& io) {
  if (o.positional.size() != 1) {
    io.err << "nxmachine trace: expected a session name or a log file\n";
    return 1;
  }
  const std::string& target = o.positional[0];
  std::filesystem::path file = target;
  // A running session's name takes precedence; otherwise the text is taken as a file path.
  if (const auto session = nx::etw::findSession(target)) file = session->logFile;
  const auto trace = nx::etw::readTraceFile(file);
  if (!trace) {
    io.err << "nxmachine trace: cannot read " << file.string() << '\n';
    return 1;
  }
  // A file that reads but is not a valid trace is refused before any record is printed.
  if (!trace->valid) {
    io.err << "nxmachine trace: not a trace log file: " << file.string() << '\n';
    return 1;
  }
  for (const auto& record : trace->records) {
    const DecodedEvent e = decodeEvent(record);
    io.out << (o.json ? formatEventJson(e) : formatEventLine(e)) << '\n';
  }
  // The dropped and truncated notes go to stderr after the events, so stdout carries only the
  // event lines.
  if (trace->droppedEvents)
    io.err << "nxmachine trace: " << trace->droppedEvents << " events were dropped at the size limit\n";
  if (trace->truncated) io.err << "nxmachine trace: the file ends inside an event; the rest is not shown\n";
  return 0;
}

}  // namespace

int runTrace(const std::vector<std::string>& args, CommandIo& io) {
  // No arguments prints help to stderr and fails; asking for help prints it to stdout and
  // succeeds.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printHelp(args.empty() ? io.err : io.out);
    return args.empty() ? 1 : 0;
  }
  Options o;
  if (!parseOptions(args, 1, o, io.err)) return 1;
  const std::string& command = args[0];
  if (command == "start") return start(o, io);
  // stop needs exactly one name and reports the status of stopSession.
  if (command == "stop") return oneName(o, io.err) ? report(nx::etw::stopSession(o.positional[0]), o.positional[0], io.err) : 1;
  if (command == "enable") return enable(o, io, true);
  if (command == "disable") return enable(o, io, false);
  if (command == "list") return list(io);
  if (command == "dump") return dump(o, io);
  io.err << "nxmachine trace: unknown command '" << command << "'\n";
  printHelp(io.err);
  return 1;
}

}  // namespace nx::tools
