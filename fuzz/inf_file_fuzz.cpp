// libFuzzer target for the stand-in installer's INF reader and the command-line splitter:
// any bytes as an INF file (every section and directive read back), and as a command line.
#include <cstdint>
#include <string>

#include "InfFile.h"
#include "nxwin/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = nx::standins::decodeInfBytes(bytes);
  const auto inf = nx::standins::InfFile::parse(text);
  for (const auto& name : inf.directiveValues(u"DefaultInstall", u"AddReg"))
    for (const auto& line : inf.section(name)) (void)line.fields.size();
  (void)inf.section(u"Strings");

  const auto token = nx::process::splitProgramToken(text);
  (void)nx::process::splitArguments(token.rest);
  return 0;
}
