/*
 * Splits a reg.exe-style argument list into positional arguments and switches, turning each
 * argument into UTF-16 with fromWtf8. findSwitch matches an argument starting with "/" or "-",
 * ignoring ASCII case, against the caller's specs and then the two view switches. parseRegArgs
 * consumes the following argument for a switch that takes a value, and maps /reg:32 or /reg:64
 * onto RegArgs::view. asksForHelp stands apart and only looks at a one-argument list.
 */
#include "reg_args.h"

#include "nxwin/text.h"

namespace nx::tools {

namespace {

// Searched after the caller's specs, so no operation's table needs to list the view switches.
constexpr SwitchSpec kViewSwitches[] = {{"reg:32", false}, {"reg:64", false}};

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "/V" and "-v" both become "v"; a lone "/" or "-" is too short and stays positional.
const SwitchSpec* findSwitch(std::string_view arg, std::span<const SwitchSpec> specs) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return nullptr;
  const auto name = lowerAscii(arg.substr(1));
  for (const auto& s : specs)
    if (s.name == name) return &s;
  for (const auto& s : kViewSwitches)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace

const std::u16string* RegArgs::value(std::string_view name) const {
  const auto it = switches.find(name);
  return it == switches.end() ? nullptr : &it->second;
}

std::optional<RegArgs> parseRegArgs(std::span<const std::string> args,
                                    std::span<const SwitchSpec> specs) {
  RegArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto* option = findSwitch(args[i], specs);
    if (!option) {
      parsed.positional.push_back(nx::text::fromWtf8(args[i]));
      continue;
    }
    std::u16string value;
    // The next argument is taken whatever it looks like: ["/v", "/f"] gives v the value "/f" and
    // sets no f switch.
    if (option->takesValue) {
      if (i + 1 >= args.size()) return std::nullopt;
      value = nx::text::fromWtf8(args[++i]);
    }
    // A second occurrence is refused even under another spelling, e.g. "/f" then "-F" both map to
    // "f".
    if (!parsed.switches.emplace(std::string(option->name), std::move(value)).second)
      return std::nullopt;
  }
  const bool bits32 = parsed.has("reg:32");
  const bool bits64 = parsed.has("reg:64");
  if (bits32 && bits64) return std::nullopt;
  parsed.view = bits32 ? RegView::Bits32 : bits64 ? RegView::Bits64 : RegView::Native;
  return parsed;
}

bool asksForHelp(std::span<const std::string> args) {
  if (args.size() != 1 || args[0].size() != 2 || (args[0][0] != '/' && args[0][0] != '-'))
    return false;
  const char c = args[0][1];
  return c == '?' || c == 'h' || c == 'H';
}

}  // namespace nx::tools
