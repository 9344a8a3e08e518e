// The machine's configuration service origin: parsing, storing and reading it.
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>

#include "nxwin/machine.h"
#include "nxwin/net_machine.h"

namespace nx::net {
namespace {

// parseServiceOrigin refuses longer input; readServiceOrigin reads one byte past this, so an
// oversized file is refused too.
constexpr std::size_t kMaxOriginText = 512;

// Stores the message only when the caller asked for one; always false so callers can return it.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// A bracketed host is checked only for hex digits, colons and dots inside, and "[]" is too short.
// A name is at most 253 letters, digits, '-' and '.', not starting with '.' or '-', and without
// "..".
bool validHost(std::string_view host, std::string* error) {
  if (host.empty()) return fail(error, "the origin has no host");
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return fail(error, "unclosed IPv6 address");
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        return fail(error, "invalid IPv6 address");
    }
    return true;
  }
  if (host.size() > 253) return fail(error, "host name too long");
  for (char c : host) {
    if (!isHostNameChar(c)) return fail(error, "invalid character in host name");
  }
  if (host.front() == '.' || host.front() == '-' || host.find("..") != std::string_view::npos)
    return fail(error, "invalid host name");
  return true;
}

std::u16string widen(std::string_view text) {
  return {text.begin(), text.end()};  // validated ASCII
}

std::string narrow(std::u16string_view text) {
  std::string out;
  // Anything outside ASCII becomes '?'.
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

std::optional<ServiceOrigin> parseServiceOrigin(std::string_view text, std::string* error) {
  if (text.size() > kMaxOriginText) {
    fail(error, "origin too long");
    return std::nullopt;
  }
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) {
    fail(error, "expected scheme://host:port");
    return std::nullopt;
  }
  const std::string scheme = lower(text.substr(0, schemeEnd));
  if (scheme != "https" && scheme != "http") {
    fail(error, "the scheme must be https or http");
    return std::nullopt;
  }
  std::string_view rest = text.substr(schemeEnd + 3);
  // Only one trailing slash is dropped; a second one stays and is refused as a path below.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find_first_of("/?#@ \t\r\n") != std::string_view::npos) {
    fail(error, "the origin takes no user, path or query");
    return std::nullopt;
  }
  std::string_view host = rest;
  std::string_view portText;
  // A colon splits off the port only when it comes after any closing bracket. In "[::1]:8443" the
  // host is "[::1]" and the port 8443, while "[::1]" alone keeps all its colons in the host and
  // takes the default port.
  const auto closing = rest.rfind(']');
  const auto colon = rest.rfind(':');
  if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
    host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
    if (portText.empty()) {
      fail(error, "empty port");
      return std::nullopt;
    }
  }
  if (!validHost(host, error)) return std::nullopt;
  ServiceOrigin origin;
  origin.scheme = widen(scheme);
  // The host is stored in lower case, brackets included.
  origin.host = widen(lower(host));
  origin.port = scheme == "http" ? INTERNET_DEFAULT_HTTP_PORT : INTERNET_DEFAULT_HTTPS_PORT;
  if (!portText.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // from_chars takes no sign for an unsigned value, so "-1" and "+443" fail, as do "0" and
    // "65536".
    if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 ||
        value > 65535) {
      fail(error, "the port must be a number from 1 to 65535");
      return std::nullopt;
    }
    origin.port = static_cast<INTERNET_PORT>(value);
  }
  return origin;
}

std::string formatServiceOrigin(const ServiceOrigin& origin) {
  return narrow(origin.scheme) + "://" + narrow(origin.host) + ":" + std::to_string(origin.port);
}

std::filesystem::path serviceOriginPath(const std::filesystem::path& machineRoot) {
  return machineRoot / "service-origin";
}

bool writeServiceOrigin(const std::filesystem::path& machineRoot, const ServiceOrigin& origin) {
  const auto path = serviceOriginPath(machineRoot);
  const auto temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << formatServiceOrigin(origin) << '\n';
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);  // readers see the old or the new line, never half
  return !ec;
}

bool resetServiceOrigin(const std::filesystem::path& machineRoot) {
  std::error_code ec;
  // A missing file counts as success, since remove reports no error then; readServiceOrigin
  // afterwards returns nothing.
  std::filesystem::remove(serviceOriginPath(machineRoot), ec);
  return !ec;
}

std::optional<ServiceOrigin> readServiceOrigin(const std::filesystem::path& machineRoot) {
  std::ifstream in(serviceOriginPath(machineRoot), std::ios::binary);
  if (!in) return std::nullopt;
  // Reads at most kMaxOriginText + 1 bytes, so a long file is never pulled in whole.
  std::string line(kMaxOriginText + 1, '\0');
  in.read(line.data(), static_cast<std::streamsize>(line.size()));
  line.resize(static_cast<std::size_t>(in.gcount()));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return parseServiceOrigin(line);
}

// Reads from the machine's root; returns nothing when no origin is stored or the stored text
// doesn't parse.
std::optional<ServiceOrigin> serviceOriginOverride() { return readServiceOrigin(machine::root()); }

}  // namespace nx::net
