// Validation of request header lines before they reach the wire.
#include "request_headers.h"

#include <cctype>

namespace nx::net {
namespace {

// Only printable ASCII other than the separators; space, controls and bytes from 0x7F up are
// refused.
bool isTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// Tab is the only control allowed, so a CR or LF inside a value fails.
bool validValue(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> parseRequestHeaders(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Runs to size inclusive so a last line without LF still counts; "A: 1\r\nB: 2" gives two lines,
  // and the empty tail after a final LF is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only one trailing CR goes; any other CR then fails validValue.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty()) continue;
    const auto colon = line.find(':');
    // A line starting with a colon has an empty name and is refused.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (char c : line.substr(0, colon)) {
      if (!isTokenChar(c)) return std::nullopt;
    }
    if (!validValue(line.substr(colon + 1))) return std::nullopt;
    lines.emplace_back(line);
  }
  return lines;
}

std::string_view headerName(std::string_view line) {
  return line.substr(0, line.find(':'));
}

// Compares byte by byte, ignoring ASCII case.
bool sameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace nx::net
