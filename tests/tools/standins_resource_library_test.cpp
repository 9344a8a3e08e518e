// The suite's resource library stand-in, as the suite-state reader finds and asks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ResourceLibrary.h"
#include "TempMachine.h"
#include "ZhqUtil.h"
#include "nxwin/machine.h"
#include "nxwin/errors.h"
#include "nxwin/modules.h"
#include "nxwin/registry.h"

namespace {

class ResourceLibraryTest : public nx::test::MachineTest {
 protected:
  void SetUp() override {
    nx::modules::resetProcessState();
    nx::standins::registerResourceLibrary();
  }
  void TearDown() override { nx::modules::resetProcessState(); }
};

TEST_F(ResourceLibraryTest, AnswersTheProfilesUiLocale) {
  auto p = nx::machine::profile();
  EXPECT_EQ(nx::standins::RtMUIGetMappedLocale(), 1033u);
  p.uiLocale = 1041;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  EXPECT_EQ(nx::standins::RtMUIGetMappedLocale(), 1041u);
}

TEST_F(ResourceLibraryTest, TheSuiteLoadsTheLibraryFromItsInstallFolder) {
  auto p = nx::machine::profile();
  p.uiLocale = 1031;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string installDir = u"C:\\Program Files\\Norvex Suite\\";
  // The size counts the terminating null at two bytes per char16_t: the 30-character folder path
  // gives (30 + 1) * 2 = 62 bytes.
  ASSERT_EQ(RegSetValueExW(key, u"Install Dir", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(installDir.c_str()),
                           static_cast<DWORD>((installDir.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The process narrows its search path to System32, as the tool does at start.
  ASSERT_TRUE(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32));

  // getLCID is asked three times: with no library, with one only in System32, and with one in the
  // install folder named by Install Dir. Only the last gives the profile's 1031.
  CZHQUtil util;
  std::u16string lcid;
  util.getLCID(lcid);
  EXPECT_EQ(lcid, u"1033");  // no library installed: the suite's default

  // A library in System32 only is not the suite's.
  const auto system32 = machine_.driveC() / "Windows" / "System32";
  std::filesystem::create_directories(system32);
  // The bytes written are not a real library, so the outcome turns only on where the file lies.
  std::ofstream(system32 / "NxRtMui.dll") << "stand-in";
  util.getLCID(lcid);
  EXPECT_EQ(lcid, u"1033");

  const auto folder = machine_.driveC() / "Program Files" / "Norvex Suite";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "NxRtMui.dll") << "stand-in";
  util.getLCID(lcid);
  EXPECT_EQ(lcid, u"1031");
}

}  // namespace
