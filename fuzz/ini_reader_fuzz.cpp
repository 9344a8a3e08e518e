// libFuzzer target for the foundation's INI reader: any bytes as an INI file with obfuscated
// values, loaded the way the loggers load "log.ini", then read back by section and name.
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "IniReader.h"
#include "TempMachine.h"

namespace {

nx::test::TempMachine* g_machine = nullptr;
constexpr const char16_t* kIni = u"C:\\fuzz.ini";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static nx::test::TempMachine machine;
  g_machine = &machine;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(g_machine->driveC() / "fuzz.ini", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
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
