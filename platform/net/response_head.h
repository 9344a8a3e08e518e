// The status line and headers of an HTTP response, as they arrive line by line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nx::net {

struct ResponseHead {
  std::string version;     // "HTTP/1.1"
  unsigned statusCode = 0;
  std::string statusText;  // the reason phrase
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

// Takes one line of a response head (with or without its CR LF). A status line starts a new
// head, so an interim (1xx) response is dropped. True when `line` is the blank line that ends
// a final response's head.
bool applyResponseHeaderLine(ResponseHead& head, std::string_view line);

}  // namespace nx::net
