// The stand-in installer: what it records, applies and answers, run in-process and as the
// program a machine carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "InstallerStandIn.h"
#include "StandInRegistry.h"
#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/process.h"
#include "nxwin/sync.h"
#include "nxwin/text.h"

namespace {

using nx::standins::installerInvocations;
using nx::standins::kInstallerKey;
using nx::standins::runInstaller;
using ::testing::ElementsAre;

constexpr const char16_t* kQueryParams = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams";

class InstallerStandInTest : public nx::test::MachineTest {
 protected:
  // Writes C:\Suite\on.inf on the machine's drive: a DefaultInstall whose single AddReg line sets
  // OCEnable to 1. Each test can then tell whether the INF was applied.
  void SetUp() override {
    const auto host = *nx::machine::hostPath(u"C:\\Suite\\on.inf");
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host) << "[DefaultInstall]\r\nAddReg=R\r\n[R]\r\nHKLM,\"" << nx::text::toUtf8(kQueryParams)
                        << "\",OCEnable,0x1000,\"1\"\r\n";
  }
  std::optional<std::u16string> ocEnable() const { return nx::standins::readString(kQueryParams, u"OCEnable"); }
};

TEST_F(InstallerStandInTest, AppliesTheInfAndRecordsEachRunWithItsArguments) {
  // A missing INF and no INF at all both return kInstallerNoInf, and every run is still recorded.
  EXPECT_EQ(runInstaller({u"C:\\Suite\\on.inf", u"/install", u"/DoNotDeleteSetupFiles"}), 0u);
  EXPECT_EQ(ocEnable(), u"1");
  EXPECT_EQ(runInstaller({u"/install", u"C:\\Suite\\missing.inf"}), nx::standins::kInstallerNoInf);
  EXPECT_EQ(runInstaller({u"/install"}), nx::standins::kInstallerNoInf);
  const auto runs = installerInvocations();
  ASSERT_EQ(runs.size(), 3u);
  // Run ids are four-digit counters starting at 0001. Failed runs also take a number, so the third
  // run is 0003.
  EXPECT_EQ(runs[0].id, u"0001");
  EXPECT_THAT(runs[0].arguments, ElementsAre(u"C:\\Suite\\on.inf", u"/install", u"/DoNotDeleteSetupFiles"));
  EXPECT_EQ(runs[0].exitCode, 0u);
  EXPECT_EQ(runs[0].applied, 1u);
  EXPECT_THAT(runs[1].arguments, ElementsAre(u"/install", u"C:\\Suite\\missing.inf"));
  // The recorded exit code of a missing-INF run is 2.
  EXPECT_EQ(runs[1].exitCode, 2u);
  EXPECT_EQ(runs[2].id, u"0003");
}

TEST_F(InstallerStandInTest, FailsWithTheCodeItIsGivenWithoutApplying) {
  // With FailWith under the installer key, a run returns that code without applying the INF, and
  // the recorded run carries the same code.
  nx::standins::writeDword(kInstallerKey, u"FailWith", 1603);
  EXPECT_EQ(runInstaller({u"C:\\Suite\\on.inf", u"/install"}), 1603u);
  EXPECT_EQ(ocEnable(), std::nullopt);
  EXPECT_EQ(installerInvocations().at(0).exitCode, 1603u);
}

TEST_F(InstallerStandInTest, AsAProgramItWaitsForItsEventAndPassesItsExitCode) {
  // The built Nxinst.exe is copied onto the machine so CreateProcessW can start it by its Windows
  // path.
  const auto installer = *nx::machine::hostPath(u"C:\\Installer\\Nxinst.exe");
  std::filesystem::create_directories(installer.parent_path());
  std::filesystem::copy_file(nx::test::binaryDir() / "tools" / "standins" / "Nxinst.exe", installer);
  // WaitEvent names the event the program waits on. The test creates it manual-reset and
  // unsignalled, so the child cannot finish before SetEvent.
  nx::standins::writeString(kInstallerKey, u"WaitEvent", u"nxtest-release-installer");
  const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"nxtest-release-installer");
  ASSERT_NE(release, nullptr);

  std::u16string line = u"C:\\Installer\\Nxinst.exe \"C:\\Suite\\on.inf\" /install";
  STARTUPINFOW startup{};
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  // A 50 ms wait that times out shows the child is blocked on the event.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 50), WAIT_TIMEOUT);
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(release);
  // The child's INF change and its recorded run are visible in this process, so both see the same
  // machine registry state.
  EXPECT_EQ(ocEnable(), u"1");
  EXPECT_THAT(installerInvocations().at(0).arguments, ElementsAre(u"C:\\Suite\\on.inf", u"/install"));
}

}  // namespace
