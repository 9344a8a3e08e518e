// Command-line switches in reg.exe's style: "/v Name", "-ve", "/reg:32", case-insensitive,
// each at most once, anywhere after the subcommand.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reg_key_path.h"

namespace nx::tools {

struct SwitchSpec {
  std::string_view name;  // lower case, without the leading / or -
  bool takesValue;
};

struct RegArgs {
  std::vector<std::u16string> positional;
  std::map<std::string, std::u16string, std::less<>> switches;  // value is empty for flags
  RegView view = RegView::Native;

  bool has(std::string_view name) const { return switches.find(name) != switches.end(); }
  const std::u16string* value(std::string_view name) const;
};

// Nothing for a repeated switch, a switch that lacks its value or both /reg:32 and /reg:64.
// /reg:32 and /reg:64 are always accepted. An argument that looks like a switch but is not
// one of `specs` stays positional, so that host paths such as /tmp/x.reg pass through.
std::optional<RegArgs> parseRegArgs(std::span<const std::string> args,
                                    std::span<const SwitchSpec> specs);

// True for a lone "/?", "/h" or "/H" (or the same with "-").
bool asksForHelp(std::span<const std::string> args);

}  // namespace nx::tools
