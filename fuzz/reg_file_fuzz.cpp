// libFuzzer target for the registry script reader that `nxmachine reg import` feeds with
// files from anywhere: any bytes as a .reg file. Every change and skipped line it reports
// is touched, so that the sanitizers see what the reader built.
#include <cstdint>

#include "reg_file_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto script = nx::tools::parseRegFile(std::span<const BYTE>(data, size));
  volatile std::size_t sum = script.errorLine + script.error.size();
  for (const auto& change : script.changes)
    sum = sum + change.key.subKey.size() + change.value.name.size() + change.value.data.size();
  for (const auto& problem : script.skipped) sum = sum + problem.line + problem.reason.size();
  // A file that is no registry script yields nothing else.
  if (!script.ok() && (!script.changes.empty() || !script.skipped.empty())) __builtin_trap();
  return 0;
}
