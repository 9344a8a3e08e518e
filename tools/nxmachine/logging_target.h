// Which application's log files and "log.ini" a logging command works on: by default the
// rollback tool's (group "VaDirEzaveRev", module "nxocrollback").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nx::tools {

struct LogTarget {
  std::u16string group = u"VaDirEzaveRev";
  std::u16string module = u"nxocrollback";
  std::optional<std::u16string> host;

  // <ProgramData>\Norvex\NXLOGS\ and the paths below it.
  std::u16string root() const;
  std::u16string folder() const;
  std::u16string appIni() const;
  std::u16string globalIni() const;
  std::u16string logFile(unsigned index) const;
};

// Takes --group NAME, --module NAME and --host NAME (also --opt=NAME) out of `args` at
// `i`; true when args[i] was one of them. An option without its value sets `error`.
bool takeTargetOption(const std::vector<std::string>& args, std::size_t& i, LogTarget& target,
                      std::string& error);

}  // namespace nx::tools
