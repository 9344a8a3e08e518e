// A machine, COM on the test's thread, the capture logger, the suite's site table, and a
// view of everything stored below the ConfigCheck key, for tests of the document walk.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ConfigXml.h"
#include "LogCapture.h"
#include "TempMachine.h"
#include "nxwin/com.h"
#include "nxwin/registry.h"
#include "nxwin/text.h"

namespace nx::test {

inline constexpr const char16_t* kConfigCheck = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck";

// "subkey|name" (subkey lower-cased, empty for the ConfigCheck key itself) to REG_DWORD data.
using StoredValues = std::map<std::u16string, DWORD>;

inline void collectValues(HKEY key, const std::u16string& subKey, StoredValues& out) {
  for (DWORD i = 0;; ++i) {
    char16_t name[16384];
    DWORD nameLength = 16384, type = 0, data = 0, size = sizeof data;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                      reinterpret_cast<BYTE*>(&data), &size) != 0)
      break;
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << nx::text::toUtf8(name);
    out[subKey + u"|" + std::u16string(name, nameLength)] = data;
  }
}

// Everything the walk stored: the ConfigCheck key's own values and those of its subkeys.
inline StoredValues storedValues() {
  StoredValues values;
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigCheck, 0, KEY_READ, &root) != 0) return values;
  collectValues(root, u"", values);
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(root, name, 0, KEY_READ, &sub) != 0) continue;
    collectValues(sub, nx::text::toLowerAscii(std::u16string(name, length)), values);
    RegCloseKey(sub);
  }
  RegCloseKey(root);
  return values;
}

class ConfigDocumentTest : public MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    initSiteLangMap(sites_);
  }
  void TearDown() override { CoUninitialize(); }

  OpResult parse(const std::u16string& document) {
    OpResult result{false, false, 0xDEAD};
    parseXML(document, sites_, result);
    return result;
  }

  // The records of one function of the walk, in order.
  std::vector<Record> recordsOf(const std::u16string& function) const {
    std::vector<Record> out;
    for (auto& r : log_.records())
      if (r.function == function) out.push_back(r);
    return out;
  }

  SiteLangMap sites_;
  LogCapture log_;
};

inline Record walkRecord(DWORD severity, DWORD line, const std::u16string& member,
                         const std::u16string& text, bool prefixed = true) {
  const std::u16string function = u"CNxOCRollback::" + member;
  return Record{severity, line, function, u"NxOCRollBack", prefixed ? function + text : text};
}

}  // namespace nx::test
