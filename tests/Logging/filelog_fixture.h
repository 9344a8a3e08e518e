// A machine with a file logger on it, and readers for what the logger leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CLogging.h"
#include "IniReader.h"
#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"
#include "nxwin/text.h"

namespace nx::test {

// The bytes of a file on the machine ("<missing>" when there is none).
inline std::string readMachineFile(std::u16string_view windowsPath) {
  const auto host = nx::machine::hostPath(windowsPath);
  std::ifstream in(*host, std::ios::binary);
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a UTF-16LE log file, each with its "\r\n"; fails the test without the BOM.
inline std::vector<std::u16string> readLogLines(std::u16string_view windowsPath) {
  const std::string bytes = readMachineFile(windowsPath);
  std::vector<std::u16string> lines;
  if (bytes == "<missing>") return lines;
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    end = end == std::u16string::npos ? text.size() : end + 2;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

inline std::string utf8(std::u16string_view s) { return nx::text::toUtf8(s); }

// The executable's base name: the module base name of a logger given no module.
inline std::u16string executableBaseName() {
  char16_t path[1024];
  const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  std::u16string name(path, n);
  name = name.substr(name.rfind(u'\\') + 1);
  return name.substr(0, name.rfind(u'.') == std::u16string::npos ? name.size() : name.rfind(u'.'));
}

// Writes one setting in the obfuscated form (as `nxmachine logging` does).
inline bool writeSetting(const std::u16string& ini, const char16_t* key, LONG value) {
  Granite::CObfuscatedIniReader writer;
  writer.Load(ini.c_str());
  return writer.WriteIntValue(u"Config", key, value);
}

inline LONG readSetting(const std::u16string& ini, const char16_t* key, LONG missing = -12345) {
  Granite::CObfuscatedIniReader reader;
  reader.Load(ini.c_str());
  LONG value = missing;
  reader.GetIntValue(u"Config", key, value);
  return value;
}

constexpr const char16_t* kTestGroup = u"Grp";
constexpr const char16_t* kLogRoot = u"C:\\ProgramData\\Norvex\\NXLOGS\\";
constexpr const char16_t* kGlobalIni = u"C:\\ProgramData\\Norvex\\NXLOGS\\log.ini";

class FileLogTest : public MachineTest {
 protected:
  // The log folder of group kTestGroup and this executable, and its log.ini.
  std::u16string logFolder() const { return kLogRoot + std::u16string(kTestGroup) + u"\\" + executableBaseName(); }
  std::u16string appIni() const { return logFolder() + u"\\log.ini"; }
  std::u16string logFile(unsigned index) const {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", index);
    return logFolder() + u"\\" + executableBaseName() + nx::text::fromUtf8(digits) + u".log";
  }
  void makeLogFolder() {
    std::filesystem::create_directories(*nx::machine::hostPath(logFolder()));
  }

  std::unique_ptr<ETWLogging::CLogging> started(LPCWSTR host = nullptr) {
    auto logger = std::make_unique<ETWLogging::CLogging>();
    EXPECT_EQ(logger->Init(kTestGroup, nullptr, host, nullptr), 0u);
    return logger;
  }
};

}  // namespace nx::test
