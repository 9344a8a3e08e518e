/*
 * Folds a response head into a ResponseHead one line at a time. A status line replaces whatever
 * was gathered so far, later lines add name-value pairs, and the blank line reports whether the
 * head belongs to a final response. The caller feeds lines in arrival order and stops at the first
 * true.
 */
#include "response_head.h"

#include <charconv>

namespace nx::net {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

bool applyResponseHeaderLine(ResponseHead& head, std::string_view line) {
  const std::string_view text = trimmed(line);
  // Checked on the untrimmed line, so a status line with leading blanks does not count as one.
  if (line.substr(0, 5) == "HTTP/") {
    ResponseHead fresh;
    fresh.statusLine = std::string(text);
    const auto firstSpace = text.find(' ');
    fresh.version = std::string(text.substr(0, firstSpace));
    if (firstSpace != std::string_view::npos) {
      std::string_view rest = text.substr(firstSpace + 1);
      const auto secondSpace = rest.find(' ');
      const std::string_view code = rest.substr(0, secondSpace);
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
      // Anything but digits from 0 to 999 leaves the code at 0; "HTTP/1.1 204" gives code 204 and
      // an empty reason.
      if (ec == std::errc() && end == code.data() + code.size() && value <= 999) fresh.statusCode = value;
      if (secondSpace != std::string_view::npos) fresh.statusText = std::string(rest.substr(secondSpace + 1));
    }
    head = std::move(fresh);
    return false;
  }
  // After "HTTP/1.1 100 Continue" the blank line returns false; with no status line yet the code
  // is 0, so it returns false then too.
  if (text.empty()) return head.statusCode >= 200;
  const auto colon = text.find(':');
  // A line with no colon is dropped.
  if (colon != std::string_view::npos)
    head.headers.emplace_back(std::string(trimmed(text.substr(0, colon))), std::string(trimmed(text.substr(colon + 1))));
  return false;
}

}  // namespace nx::net
