// The machine's hosts file: the names a machine resolves without asking a name server.
#include "nxwin/net_machine.h"

#include <arpa/inet.h>

#include <cctype>
#include <fstream>

#include "nxwin/machine.h"

namespace nx::net {
namespace {

// Anything beyond this first 1 MiB of the file is never read.
constexpr std::size_t kMaxHostsFile = 1 << 20;

bool isAddressLiteral(const std::string& text) {
  // Sixteen bytes hold either an IPv4 or an IPv6 address.
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// ASCII case folding only; names of different length never match.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Splits a line into its blank-separated words, up to a "#" comment.
template <class Visit>
void forEachWord(std::string_view line, Visit visit) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    if (pos >= line.size() || line[pos] == '#') return;
    std::size_t end = pos;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
           line[end] != '#')
      ++end;
    // Returning false from visit ends the line early. A "#" ends a word and the line even inside a
    // word, so "host#x" yields only "host".
    if (!visit(line.substr(pos, end - pos))) return;
    pos = end;
  }
}

}  // namespace

std::optional<std::string> lookUpHostsText(std::string_view hostsText, std::string_view host) {
  if (host.empty()) return std::nullopt;
  std::size_t start = 0;
  while (start < hostsText.size()) {
    std::size_t end = hostsText.find('\n', start);
    if (end == std::string_view::npos) end = hostsText.size();
    std::string_view line = hostsText.substr(start, end - start);
    start = end + 1;

    std::string address;
    bool found = false;
    forEachWord(line, [&](std::string_view word) {
      if (address.empty()) {
        address = std::string(word);
        return isAddressLiteral(address);
      }
      if (sameName(word, host)) {
        found = true;
        return false;
      }
      return true;
    });
    // The first matching line returns, so a later line naming the same host is never seen.
    if (found) return address;
  }
  return std::nullopt;
}

std::optional<std::string> lookUpMachineHosts(std::string_view host) {
  const auto path = machine::hostPath(u"C:\\Windows\\System32\\drivers\\etc\\hosts");
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxHostsFile, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The read stops at end of file or at the limit. gcount trims the string to what was read, so a
  // longer file is cut off, possibly in the middle of a line.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return lookUpHostsText(text, host);
}

}  // namespace nx::net
