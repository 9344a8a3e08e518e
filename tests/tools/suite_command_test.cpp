// `nxmachine suite`: laying the simulated suite, showing its state, taking it away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "InstallerStandIn.h"
#include "NxMachineRun.h"
#include "RegistryHelpers.h"
#include "StandInRegistry.h"
#include "SubscriptionManager.h"
#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"
#include "nxwin/text.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using nx::test::Outcome;

// Helpers run the nxmachine program against the parent of this test's machine root, and read files
// and registry values back through the simulated machine.
class SuiteCommandTest : public nx::test::MachineTest {
 protected:
  Outcome nxmachine(const std::vector<std::string>& args, const std::string& machine = "") const {
    return nx::test::runNxMachine(args, machine_.root().parent_path(), machine);
  }

  // The optional from hostPath is dereferenced directly, so callers pass only paths that hostPath
  // can map.
  bool exists(const char16_t* windowsPath) const { return fs::exists(*nx::machine::hostPath(windowsPath)); }

  // Returns nullopt when the key cannot be opened or the value cannot be read. A view of 0 keeps
  // the default view, and KEY_WOW64_64KEY selects the 64-bit one.
  std::optional<std::u16string> text(HKEY root, const char16_t* key, const char16_t* name, REGSAM view = 0) const {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ | view, &k) != 0) return std::nullopt;
    char16_t buffer[512] = {};
    // Two bytes of the 512-char16_t buffer are held back. At most 1022 bytes are read, so
    // buffer[511] stays zero and ends the string even when the stored value fills the rest.
    DWORD bytes = sizeof(buffer) - 2;
    const LSTATUS rc = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(k);
    if (rc != 0) return std::nullopt;
    // Construction stops at the first null, so a multi-string value would give only its first
    // string.
    return std::u16string(buffer);
  }
};

TEST_F(SuiteCommandTest, InstallLaysTheSuiteWithItsOptions) {
  // --affid and --build are joined with a hyphen, so 42 and 7 give 42-7. --products ZHQ,P1,P2
  // gives three entries, both in the output and in the subscription app list.
  const auto r = nxmachine({"suite", "install", "--affid", "42", "--build", "7", "--lang", "de-de", "--version",
                            "23.0.1", "--oobe", "on", "--products", "ZHQ,P1,P2"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("OOBEv3 on, 3 products"));
  const char16_t* substitute = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute";
  EXPECT_EQ(text(HKEY_LOCAL_MACHINE, substitute, u"affid"), u"42-7");
  EXPECT_EQ(text(HKEY_LOCAL_MACHINE, substitute, u"Lang"), u"de-de");
  EXPECT_EQ(text(HKEY_LOCAL_MACHINE, substitute, u"version2"), u"23.0.1");
  // OCEnable is read in the 64-bit view, and it is 1 because --oobe on was passed.
  EXPECT_EQ(text(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams", u"OCEnable",
                 KEY_WOW64_64KEY),
            u"1");
  EXPECT_EQ(text(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", u"Install Dir", KEY_WOW64_64KEY),
            u"C:\\Program Files\\Norvex\\ZHQ\\");
  // A null value name reads the key's default value, which holds the in-process server path.
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, u"CLSID\\{9BE8D7B2-329C-442A-A4AC-ABA9D7572602}\\InprocServer32", nullptr),
            u"C:\\Program Files\\Norvex\\ZHQ\\NxSubMgr.dll");
  for (const char16_t* file : {u"C:\\Program Files\\Norvex\\ZHQ\\custom_uninstall\\nxocena.inf",
                               u"C:\\Program Files\\Norvex\\ZHQ\\custom_uninstall\\nxocdis.inf",
                               u"C:\\Program Files\\Norvex\\ZHQ\\NxRtMui.dll",
                               u"C:\\Program Files\\Norvex\\ZHQ\\NxSubMgr.dll",
                               u"C:\\Program Files (x86)\\Common Files\\Norvex\\Installer\\Nxinst.exe"})
    EXPECT_TRUE(exists(file)) << nx::text::toUtf8(file);
  EXPECT_THAT(nx::standins::subscriptionAppList(), ElementsAre(u"ZHQ", u"P1", u"P2"));
}

TEST_F(SuiteCommandTest, ShowsTheStateTheProductsTheLinkAndTheInstallerRuns) {
  // An install with no options leaves OOBEv3 off with OCEnable 0, no ProductSetup value and no
  // installer runs.
  ASSERT_EQ(nxmachine({"suite", "install"}).rc, 0);
  auto r = nxmachine({"suite"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("OOBEv3:         off (OCEnable 0)"));
  EXPECT_THAT(r.out, HasSubstr("ProductSetup:   (not set)"));
  EXPECT_THAT(r.out, HasSubstr("Installer runs:\n  (none)"));

  nx::standins::writeString(std::u16string(nx::standins::kProductsKey) + u"\\NXAV", u"flags", u"1");
  const DWORD one = 1;
  // Registry key names compare without case, so this lower-case path reaches the same key the
  // report reads.
  ASSERT_EQ(WriteRegistryDword(u"software\\norvex\\zhq\\oem", u"ProductSetup", &one, REGOPT_PROTECTED), 0u);
  // Running the installer on the suite's enabling INF is recorded as run 0001 with exit code 0 and
  // one registry line applied. That line is what the next report shows as OCEnable 1.
  nx::standins::runInstaller({u"C:\\Program Files\\Norvex\\ZHQ\\custom_uninstall\\nxocena.inf", u"/install"});
  r = nxmachine({"suite"});
  EXPECT_THAT(r.out, HasSubstr("OOBEv3:         on (OCEnable 1)"));
  EXPECT_THAT(r.out, HasSubstr("ProductSetup:   1 (protected record)"));
  // Products are listed one per line, with any flags value after two spaces.
  EXPECT_THAT(r.out, HasSubstr("  ZHQ\n  NXAV  flags=1\n  NXFW\n"));
  EXPECT_THAT(r.out, HasSubstr("  0001  Nxinst.exe \"C:\\Program Files\\Norvex\\ZHQ\\custom_uninstall\\nxocena.inf\" "
                               "/install\n        exit code 0, 1 registry line(s) applied\n"));
}

TEST_F(SuiteCommandTest, RemoveTakesEverythingAway) {
  ASSERT_EQ(nxmachine({"suite", "install"}).rc, 0);
  // A run with no INF is still recorded, so this checks that remove also clears recorded runs.
  nx::standins::runInstaller({u"/install"});
  const auto r = nxmachine({"suite", "remove"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(exists(u"C:\\Program Files\\Norvex\\ZHQ"));
  // Remove deletes the installer folder but leaves its Common Files parent in place.
  EXPECT_FALSE(exists(u"C:\\Program Files (x86)\\Common Files\\Norvex\\Installer"));
  EXPECT_TRUE(exists(u"C:\\Program Files (x86)\\Common Files"));
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, u"CLSID\\{9BE8D7B2-329C-442A-A4AC-ABA9D7572602}\\InprocServer32", nullptr),
            std::nullopt);
  EXPECT_THAT(nx::standins::subscriptionAppList(), IsEmpty());
  EXPECT_THAT(nx::standins::installerInvocations(), IsEmpty());
  EXPECT_THAT(nxmachine({"suite"}).out, HasSubstr("No suite on this machine"));
}

TEST_F(SuiteCommandTest, RefusesBadArgumentsAndMissingMachines) {
  // Each list is malformed in its own way: an unknown --oobe value, an unknown option, an option
  // with no value, and an unknown subcommand. Each one exits with 1 and prints usage.
  for (const auto& args : std::vector<std::vector<std::string>>{{"suite", "install", "--oobe", "maybe"},
                                                                {"suite", "install", "--color", "red"},
                                                                {"suite", "install", "--lang"},
                                                                {"suite", "frobnicate"}}) {
    const auto r = nxmachine(args);
    EXPECT_EQ(r.rc, 1) << args.back();
    EXPECT_THAT(r.err, HasSubstr("Usage: nxmachine suite"));
  }
  // A directory that does not exist is refused with rc 1 and an is-not-a-machine message, not with
  // the usage text.
  const auto r = nxmachine({"suite", "install"}, (machine_.root().parent_path() / "nothing").string());
  EXPECT_EQ(r.rc, 1);
  EXPECT_THAT(r.err, HasSubstr("is not a machine"));
}

}  // namespace
