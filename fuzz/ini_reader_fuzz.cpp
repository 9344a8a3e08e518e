// libFuzzer target for the foundation's INI reader: any bytes as an INI file with obfuscated
// values, loaded the way the loggers load "log.ini", then read back by section and name.
#include <cstdint>
#include <map>
#include <string>

#include "IniReader.h"
#include "fuzz_machine.h"

namespace {

constexpr const char16_t* kIni = u"C:\\fuzz.ini";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nx::fuzz::writeInputFile("fuzz.ini", data, size);
  Granite::CObfuscatedIniReader reader;
  reader.Load(kIni);
  // The names the suite's files use, and the ones of the seed corpus.
  for (const char16_t* section : {u"Config", u"Settings", u"Logging", u""}) {
    std::map<std::u16string, std::u16string> values;
    reader.GetSectionValues(section, values);
    for (const char16_t* name : {u"Severity", u"Level", u"MaxSize", u"a"}) {
      std::u16string text;
      reader.GetStringValue(section, name, text);
      LONG number = 0;
      reader.GetIntValue(section, name, number);
    }
  }
  return 0;
}
