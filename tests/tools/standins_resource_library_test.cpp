// The suite's resource library stand-in, as the suite-state reader finds and asks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ResourceLibrary.h"
#include "TempMachine.h"
#include "ZhqUtil.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"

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

TEST_F(ResourceLibraryTest, TheSuiteReadsItsLocaleThroughTheLibraryOnceItsFileExists) {
  auto p = nx::machine::profile();
  p.uiLocale = 1031;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  CZHQUtil util;
  std::u16string lcid;
  util.getLCID(lcid);
  EXPECT_EQ(lcid, u"1033");  // no library on the machine: the suite's default

  const auto folder = machine_.driveC() / "Windows" / "System32";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "NxRtMui.dll") << "stand-in";
  util.getLCID(lcid);
  EXPECT_EQ(lcid, u"1031");
}

}  // namespace
