// Switching OOBEv3 through the suite's installer: the lookups, the command line, the run
// and its records, and every way the switch fails.
#include <thread>

#include "OneClick.h"
#include "SwitchFixture.h"
#include "nxwin/errors.h"
#include "nxwin/process.h"

namespace {

using nx::test::expectResult;
using nx::test::switchRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

constexpr const char16_t* kInstaller = u"C:\\Program Files (x86)\\Common Files\\Norvex\\Installer\\Nxinst.exe";
constexpr const char* kEnableInf = "C:\\Program Files\\Norvex\\ZHQ\\\\custom_uninstall\\nxocena.inf";

class InstallerSwitchTest : public nx::test::SwitchTest {};

TEST_F(InstallerSwitchTest, EnableRunsTheInstallerWithItsCommandLineAndWaitsForIt) {
  // Every field starts wrong, so the check shows the switch sets all three.
  OpResult result{false, false, 99};
  enableOneClick(result);
  expectResult(result, true, true, 0);
  EXPECT_THAT(installerRuns(), ElementsAre(ElementsAre(kEnableInf, "/install", "/DoNotDeleteSetupFiles")));
  EXPECT_EQ(ocEnable(), u"1");
  // The installer path is looked up before the INF folder, and the process line, logged at
  // severity 3, quotes both paths.
  EXPECT_THAT(
      log.records(),
      ElementsAre(
          switchRecord(1, 490, u"enableOneClick", u"Enabling OOBEv3"),
          switchRecord(1, 678, u"executeINF", u"Execute INF :nxocena.inf"),
          switchRecord(1, 806, u"getNxInstPath", std::u16string(u"Get Nxinst path: '") + kInstaller + u"'."),
          switchRecord(1, 824, u"getINFPath", u"GSPN: Long path is - C:\\Program Files\\Norvex\\ZHQ\\"),
          switchRecord(3, 859, u"LaunchNxInst",
                       std::u16string(u"Creating Process: \"") + kInstaller +
                           u"\" \"C:\\Program Files\\Norvex\\ZHQ\\\\custom_uninstall\\nxocena.inf\" /install "
                           u"/DoNotDeleteSetupFiles"),
          switchRecord(1, 875, u"LaunchNxInst", u"NxInst Process executed and returned")));
}

TEST_F(InstallerSwitchTest, AFailingInstallerStillCountsAsASwitchMade) {
  // The installer exits with 1603 without applying the INF, so OCEnable stays "0", yet the switch
  // reports success.
  nx::standins::writeDword(nx::standins::kInstallerKey, u"FailWith", 1603);
  OpResult result;
  enableOneClick(result);
  expectResult(result, true, true, 0);
  EXPECT_EQ(ocEnable(), u"0");
  const auto runs = nx::standins::installerInvocations();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].exitCode, 1603u);
}

TEST_F(InstallerSwitchTest, TheRunHoldsUntilTheInstallerHasEnded) {
  // The installer waits for an event nobody sets, then applies its INF: when the switch
  // returns, the installer must have finished.
  nx::standins::writeString(nx::standins::kInstallerKey, u"WaitEvent", u"nxtest-never-set");
  // The 300 ms cap lets the installer go on; OCEnable being "1" on return shows the switch waited
  // for the process to end.
  nx::standins::writeDword(nx::standins::kInstallerKey, u"WaitLimitMs", 300);
  OpResult result;
  enableOneClick(result);
  expectResult(result, true, true, 0);
  const auto runs = nx::standins::installerInvocations();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].exitCode, 0u);
  EXPECT_EQ(ocEnable(), u"1");
}

// Folder names that a shell would act on reach the installer as text, and nothing else runs.
struct FolderCase {
  const char* name;
  // The folder is joined to "\\custom_uninstall\\nxocena.inf" as it stands, so the trailing
  // backslash yields two in a row.
  std::u16string folder;  // the suite's folder, ending in a backslash
};

// gtest prints a case by its name instead of dumping the struct's bytes.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class HostileFolderTest : public InstallerSwitchTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(HostileFolderTest, ReachesTheInstallerUnchanged) {
  moveSuiteFolder(GetParam().folder);
  OpResult result;
  enableOneClick(result);
  expectResult(result, true, true, 0);
  const std::string inf = nx::text::toUtf8(GetParam().folder) + "\\custom_uninstall\\nxocena.inf";
  EXPECT_THAT(installerRuns(), ElementsAre(ElementsAre(inf, "/install", "/DoNotDeleteSetupFiles")));
  // The installer found and applied the INF file at that path.
  EXPECT_EQ(ocEnable(), u"1");
  // Had a shell evaluated the substitutions, these marker files would appear in the working
  // directory or the machine root.
  for (const char* marker : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(fs::current_path() / marker)) << marker;
    EXPECT_FALSE(fs::exists(machine_.root() / marker)) << marker;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HostileFolderTest,
    ::testing::Values(FolderCase{"Blanks", u"C:\\Program Files\\Nor vex  Suite\\"},
                      FolderCase{"ShellOperators", u"C:\\Suite & Co; $(touch pwned) `touch pwned2` | x\\"},
                      FolderCase{"Quotes", u"C:\\Suite \"quoted\" $(touch pwned3)\\"},
                      FolderCase{"QuoteAfterBackslash", u"C:\\a\\\"b\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// The installer is copied to a path full of shell characters and launched directly.
TEST_F(InstallerSwitchTest, AnInstallerPathWithShellCharactersIsRunAsItIs) {
  const std::u16string installer = u"C:\\Tools & Co $(touch pwned)\\`id`;\\Nxinst.exe";
  const auto host = *nx::machine::hostPath(installer);
  fs::create_directories(host.parent_path());
  fs::copy_file(*nx::machine::hostPath(kInstaller), host);
  OpResult result;
  // The folder has no trailing backslash here, so the INF path has a single one.
  LaunchNxInst(result, u"nxocena.inf", installer.c_str(), u"C:\\Program Files\\Norvex\\ZHQ\\custom_uninstall");
  expectResult(result, true, true, 0);
  EXPECT_THAT(installerRuns(), ElementsAre(ElementsAre("C:\\Program Files\\Norvex\\ZHQ\\custom_uninstall\\nxocena.inf",
                                                       "/install", "/DoNotDeleteSetupFiles")));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(InstallerSwitchTest, AMissingInstallerFailsWithCode11AndTheLastError) {
  // Removing the executable yields ERROR_FILE_NOT_FOUND; removing its folder too yields
  // ERROR_PATH_NOT_FOUND.
  for (const auto& [remove, error] : {std::pair{kInstaller, ERROR_FILE_NOT_FOUND},
                                      std::pair{u"C:\\Program Files (x86)\\Common Files\\Norvex", ERROR_PATH_NOT_FOUND}}) {
    fs::remove_all(*nx::machine::hostPath(remove));
    // Clearing the capture makes back() the last record of this iteration alone.
    log.clear();
    OpResult result{true, true, 0};
    enableOneClick(result);
    // Code 11 on a failed launch; the flag keeps the true it came in with.
    expectResult(result, false, true, 11);
    EXPECT_EQ(log.records().back(),
              switchRecord(4, 870, u"LaunchNxInst", u"CreateProcess Failed. Error: " +
                                                         nx::text::fromUtf8(std::to_string(error))));
  }
  EXPECT_THAT(installerRuns(), IsEmpty());
}

TEST_F(InstallerSwitchTest, AMissingCommonFilesFolderIsAPathError) {
  fs::remove_all(*nx::machine::hostPath(u"C:\\Program Files (x86)\\Common Files"));
  OpResult result{true, true, 0};
  enableOneClick(result);
  expectResult(result, false, true, 6);
  const auto records = log.records();
  ASSERT_GE(records.size(), 3u);
  // The folder lookup fails first, logged as the third record; executeINF then reports 0 for the
  // lookup that failed and 1 for the one that worked.
  EXPECT_EQ(records[2], switchRecord(4, 791, u"getNxInstPath",
                                     u"Failed to get common path, SHGetSpecialFolderPath failed."));
  EXPECT_EQ(records.back(), switchRecord(4, 684, u"executeINF", u"Path error nxInstPath:0 INFPath:1"));
  EXPECT_THAT(installerRuns(), IsEmpty());
  // The lookup alone reports its own code 3.
  EXPECT_EQ(getNxInstPath().errorCode, 3u);
}

TEST_F(InstallerSwitchTest, AnUnknownSetupFolderIsAPathErrorWithTheLookupsOwnCode) {
  // A folder that does not fit the lookup's buffer: the lookup reports 34.
  std::u16string folder = u"C:";
  while (folder.size() < 270) folder += u"\\abcdefghijklmnopqrstuvwxyz";
  moveSuiteFolder(folder + u"\\");
  OpResult result{true, false, 0};
  disableOneClick(result);
  // The flag keeps the false it came in with, and the lookup's 34 becomes the switch's 6.
  expectResult(result, false, false, 6);
  const auto records = log.records();
  EXPECT_THAT(records, ::testing::Contains(switchRecord(4, 820, u"getINFPath",
                                                        u"CNxUtil::NxGetWSPKPath failed ..error:34")));
  EXPECT_EQ(records.back(), switchRecord(4, 684, u"executeINF", u"Path error nxInstPath:1 INFPath:0"));
  EXPECT_THAT(installerRuns(), IsEmpty());
  const OpTextResult inf = getINFPath();
  EXPECT_FALSE(inf.succeeded);
  EXPECT_EQ(inf.errorCode, 34u);
  // A failed lookup returns empty text, not a partial path.
  EXPECT_EQ(inf.text, u"");
}

TEST_F(InstallerSwitchTest, AnEmptyInfNameFailsWithCode8AndNoRecord) {
  OpResult result{true, true, 0};
  // An empty name is rejected with 8 before anything is logged or looked up.
  executeINF(result, u"");
  expectResult(result, false, true, 8);
  EXPECT_THAT(log.records(), IsEmpty());
  EXPECT_THAT(installerRuns(), IsEmpty());
}

TEST_F(InstallerSwitchTest, MissingArgumentsAndALineTooLongAreReportedLikeMissingPaths) {
  OpResult result{true, true, 0};
  LaunchNxInst(result, nullptr, kInstaller, u"C:\\x");
  expectResult(result, false, true, 6);
  result = OpResult{true, true, 0};
  LaunchNxInst(result, u"nxocena.inf", nullptr, u"C:\\x");
  expectResult(result, false, true, 6);
  result = OpResult{true, true, 0};
  // With this installer path the quoted line would run to 565 units, past the 519 that fit.
  const std::u16string folder = u"C:\\" + std::u16string(450, u'f');
  LaunchNxInst(result, u"nxocena.inf", kInstaller, folder.c_str());
  expectResult(result, false, true, 6);
  // None of these failures is logged.
  EXPECT_THAT(log.records(), IsEmpty());
  EXPECT_THAT(installerRuns(), IsEmpty());
}

// The installer's command line as it is built.
struct LineCase {
  const char* name;
  std::u16string installer;
  std::u16string folder;
  std::u16string inf;
  std::u16string line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, IsBuiltAsTheInstallerExpectsIt) {
  EXPECT_EQ(nx::actions::installerCommandLine(GetParam().installer, GetParam().folder, GetParam().inf),
            GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        LineCase{"Plain", u"C:\\I\\Nxinst.exe", u"C:\\S\\custom_uninstall", u"nxocena.inf",
                 u"\"C:\\I\\Nxinst.exe\" \"C:\\S\\custom_uninstall\\nxocena.inf\" /install /DoNotDeleteSetupFiles"},
        LineCase{"InstallerAlreadyQuoted", u"\"C:\\I\\Nxinst.exe\"", u"C:\\S", u"x.inf",
                 u"\"C:\\I\\Nxinst.exe\" \"C:\\S\\x.inf\" /install /DoNotDeleteSetupFiles"},
        LineCase{"QuoteInFolderEscaped", u"C:\\I\\Nxinst.exe", u"C:\\a\\\"b", u"x.inf",
                 u"\"C:\\I\\Nxinst.exe\" \"C:\\a\\\\\\\"b\\x.inf\" /install /DoNotDeleteSetupFiles"},
        LineCase{"TrailingBackslashKeepsTheClosingQuote", u"C:\\I\\Nxinst.exe", u"C:\\S", u"dir\\",
                 u"\"C:\\I\\Nxinst.exe\" \"C:\\S\\dir\\\\\" /install /DoNotDeleteSetupFiles"},
        LineCase{"TooLong", u"C:\\I\\Nxinst.exe", u"C:\\" + std::u16string(459, u'f'), u"x.inf", u""},
        // 519 units is the longest line the buffer takes.
        LineCase{"LongestThatFits", u"C:\\I\\Nxinst.exe", u"C:\\" + std::u16string(458, u'f'), u"x.inf",
                 u"\"C:\\I\\Nxinst.exe\" \"C:\\" + std::u16string(458, u'f') +
                     u"\\x.inf\" /install /DoNotDeleteSetupFiles"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineRoundTrip, EveryLineSplitsBackIntoThePathsItWasMadeOf) {
  // Folders with blanks, quotes after one or more backslashes, and shell characters.
  for (const std::u16string folder : {u"C:\\a b", u"C:\\q\"x", u"C:\\q\\\"x\\\\\"y", u"C:\\&;$(x)`y`"}) {
    const std::u16string line = nx::actions::installerCommandLine(u"C:\\I\\Nxinst.exe", folder, u"n.inf");
    // The program token and the arguments are split apart, as Windows parses a command line, to
    // check that the quoting is reversible.
    const auto token = nx::process::splitProgramToken(line);
    EXPECT_EQ(token.program, u"C:\\I\\Nxinst.exe");
    EXPECT_THAT(nx::process::splitArguments(token.rest),
                ElementsAre(folder + u"\\n.inf", u"/install", u"/DoNotDeleteSetupFiles"))
        << nx::text::toUtf8(line);
  }
}

}  // namespace
