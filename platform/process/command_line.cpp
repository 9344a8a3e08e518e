// Splitting a Windows command line: the program token that CreateProcessW looks for, and
// the arguments as Windows programs split the rest of their command line.
#include "nxwin/process.h"

namespace nx::process {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

ProgramToken splitProgramToken(std::u16string_view commandLine) {
  std::size_t start = 0;
  while (start < commandLine.size() && isBlank(commandLine[start])) ++start;
  const std::u16string_view text = commandLine.substr(start);
  ProgramToken token;
  if (!text.empty() && text.front() == u'"') {
    // Quoted: everything up to the next quote, without any escaping.
    const std::size_t close = text.find(u'"', 1);
    token.quoted = true;
    if (close == std::u16string_view::npos) {
      token.program = std::u16string(text.substr(1));
      token.rest = text.substr(text.size());
    } else {
      token.program = std::u16string(text.substr(1, close - 1));
      token.rest = text.substr(close + 1);
    }
    return token;
  }
  std::size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  token.program = std::u16string(text.substr(0, end));
  token.rest = text.substr(end);
  return token;
}

std::vector<std::u16string> splitArguments(std::u16string_view tail) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  const std::size_t n = tail.size();
  for (;;) {
    while (i < n && isBlank(tail[i])) ++i;
    if (i >= n) break;
    std::u16string argument;
    bool grouped = false;
    while (i < n) {
      const char16_t c = tail[i];
      if (!grouped && isBlank(c)) break;
      if (c == u'\\') {
        std::size_t count = 0;
        while (i < n && tail[i] == u'\\') {
          ++count;
          ++i;
        }
        if (i < n && tail[i] == u'"') {
          // Backslashes before a quote escape each other in pairs; an odd one escapes
          // the quote itself. An even count leaves the quote to the branch below.
          argument.append(count / 2, u'\\');
          if (count % 2 == 1) {
            argument.push_back(u'"');
            ++i;
          }
        } else {
          argument.append(count, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (grouped && i + 1 < n && tail[i + 1] == u'"') {
          argument.push_back(u'"');
          i += 2;
          continue;
        }
        grouped = !grouped;
        ++i;
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace nx::process
