/*
 * Turns nxconfigsvc's argument list into ServiceOptions, filling in the defaults the struct does
 * not carry, and supplies the usage text. Each option takes a value, except --help, -h and
 * --close. The first bad option ends parsing with a message. The cert/key pairing and the state
 * folder are settled only after the whole list has been read.
 */
#include "ServiceOptions.h"

#include <charconv>
#include <cstdlib>

namespace nx::configsvc {
namespace {

// The whole text must be a number within [low, high], and `out` is left untouched on failure.
// Neither a '+' nor whitespace is accepted, so "+80" and " 80" both fail.
template <class Number>
bool parseNumber(const std::string& text, Number low, Number high, Number& out) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

// A bracketed host is IPv6 and loses its brackets, so "[::1]:8443" gives ::1 and 8443. Otherwise
// the last colon splits the text, so "::1:80" gives host "::1" and port 80.
bool parseListen(const std::string& text, ServiceOptions& options) {
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // The closing bracket must be followed by ':' and at least one more character.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) return false;
  options.host = host;
  return parseNumber(port, 0, 65535, options.port);
}

// Uses XDG_STATE_HOME, then ~/.local/state, then a folder under the working directory when neither
// variable is set or both are empty.
std::filesystem::path defaultStateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return std::filesystem::path(state) / "nxconfigsvc";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "state" / "nxconfigsvc";
  return std::filesystem::current_path() / "nxconfigsvc-state";
}

}  // namespace

std::string serviceUsage() {
  return "Usage: nxconfigsvc [--listen HOST:PORT] [--documents DIR] [--cert FILE --key FILE]\n"
         "                   [--state DIR] [--status N] [--body FILE] [--delay MS] [--close]\n"
         "Serves the configuration service's ConfigCheckEx over HTTPS (WSDL at ?WSDL).\n"
         "  --listen     address and port (default 127.0.0.1:8443; port 0 picks a free one)\n"
         "  --documents  folder of <affid>-<version>.xml, <affid>.xml and default.xml\n"
         "  --cert/--key the server's certificate and key (PEM); without them a test CA in\n"
         "               the state folder issues one for the listen host\n"
         "  --state      the test CA's folder (default $XDG_STATE_HOME/nxconfigsvc)\n"
         "  --status N   answer every call with HTTP status N (500: a SOAP fault)\n"
         "  --body FILE  answer every call with this body\n"
         "  --delay MS   wait this long before answering\n"
         "  --close      drop every call's connection without an answer\n";
}

std::optional<ServiceOptions> parseServiceOptions(const std::vector<std::string>& args, bool* help,
                                                  std::string* error) {
  ServiceOptions options;
  *help = false;
  auto fail = [error](std::string message) {
    *error = std::move(message);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --help returns at once with the options read so far, ignoring everything after it, including
    // arguments that would fail.
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return options;
    }
    if (arg == "--close") {
      options.closeConnection = true;
      continue;
    }
    // Every other option takes the next argument as its value, so a trailing option or stray word
    // fails here. A stray word earlier in the list is read as an option name and fails as unknown.
    if (i + 1 >= args.size()) return fail(arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unexpected argument " + arg);
    const std::string& value = args[++i];
    if (arg == "--listen") {
      if (!parseListen(value, options)) return fail("--listen takes HOST:PORT, not " + value);
    } else if (arg == "--documents") {
      options.documents = value;
    } else if (arg == "--cert") {
      options.certificate = value;
    } else if (arg == "--key") {
      options.privateKey = value;
    } else if (arg == "--state") {
      options.stateFolder = value;
    } else if (arg == "--status") {
      if (!parseNumber(value, 200, 599, options.status)) return fail("--status takes 200 to 599, not " + value);
    } else if (arg == "--body") {
      options.fixedBody = value;
    } else if (arg == "--delay") {
      // The delay is capped at one hour.
      if (!parseNumber(value, 0u, 3'600'000u, options.delayMs)) return fail("--delay takes milliseconds, not " + value);
    } else {
      return fail("unknown option " + arg);
    }
  }
  // Either both files are given, or neither and the test CA issues them.
  if (options.certificate.empty() != options.privateKey.empty())
    return fail("--cert and --key go together");
  if (options.stateFolder.empty()) options.stateFolder = defaultStateFolder();
  return options;
}

}  // namespace nx::configsvc
