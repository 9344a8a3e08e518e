// The caller's request header text, checked and turned into libcurl's header lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nx::net {

// Splits CR LF (or LF) separated "Name: value" lines, dropping empty ones. Nothing when a
// line has no name, a name with blanks or controls, or a value with control characters
// (a header can't smuggle another line or request in).
std::optional<std::vector<std::string>> parseRequestHeaders(std::string_view text);

// The header's name, the text before its colon.
std::string_view headerName(std::string_view line);

bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace nx::net
