// Switching off end to end on a machine: the subscription manager that the machine
// registers (its server library loaded by class creation), the link and the installer.
#include "OneClick.h"
#include "RegistryHelpers.h"
#include "SwitchFixture.h"

namespace {

using nx::test::expectResult;
using nx::test::switchRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

class DisableSwitchTest : public nx::test::SwitchTest {};

TEST_F(DisableSwitchTest, MarksTheProductsWritesTheLinkThenRunsTheInstallerWithNxocdis) {
  // Lays the suite again, this time with the oobe option set.
  laySuite({.oobe = true});
  OpResult result;
  disableOneClick(result);
  expectResult(result, true, true, 0);

  // Two products get flags set to 1 committed; ZHQ gets nothing.
  const std::vector<std::pair<std::u16string, std::u16string>> marked = {{u"flags", u"1"}};
  EXPECT_THAT(nx::standins::committedProperties(u"ZHQ"), IsEmpty());
  EXPECT_EQ(nx::standins::committedProperties(u"NXAV"), marked);
  EXPECT_EQ(nx::standins::committedProperties(u"NXFW"), marked);
  DWORD type = 0;
  DWORD link = 0;
  DWORD size = sizeof(link);
  // The link is a protected registry value, read with REGOPT_PROTECTED, and must hold 1.
  ASSERT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, u"software\\norvex\\zhq\\oem", u"ProductSetup", &type,
                              reinterpret_cast<BYTE*>(&link), &size, REGOPT_PROTECTED),
            0u);
  EXPECT_EQ(link, 1u);

  EXPECT_THAT(installerRuns(),
              ElementsAre(ElementsAre("C:\\Program Files\\Norvex\\ZHQ\\\\custom_uninstall\\nxocdis.inf", "/install",
                                      "/DoNotDeleteSetupFiles")));
  EXPECT_EQ(ocEnable(), u"0");
  const auto records = log.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0], switchRecord(1, 501, u"disableOneClick", u"Disabling OOBEv3"));
  EXPECT_EQ(records[1], switchRecord(1, 502, u"disableOneClick", u"call SetFlagsAttribute function"));
  // The first two records are fixed in position; these two need only appear somewhere among the
  // rest.
  EXPECT_THAT(records, IsSupersetOf({switchRecord(1, 678, u"executeINF", u"Execute INF :nxocdis.inf"),
                                     switchRecord(1, 875, u"LaunchNxInst", u"NxInst Process executed and returned")}));
}

TEST_F(DisableSwitchTest, AFailedProductWalkDoesNotStopTheInstaller) {
  laySuite({.oobe = true});
  // A failing result code under AppListHr makes the product walk fail: nothing is committed, yet
  // the result is success and the installer still runs once.
  nx::standins::writeDword(nx::standins::kSubscriptionKey, u"AppListHr", 0x80004005);
  OpResult result;
  disableOneClick(result);
  expectResult(result, true, true, 0);
  EXPECT_THAT(nx::standins::committedProperties(u"NXAV"), IsEmpty());
  EXPECT_EQ(installerRuns().size(), 1u);
  EXPECT_EQ(ocEnable(), u"0");
}

}  // namespace
