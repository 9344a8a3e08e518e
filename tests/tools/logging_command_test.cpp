/*
 * Exercises two commands on a fresh machine. The logging command picks file or ETW logging and
 * writes settings into ini files that the logger later reads. The logs command prints a module's
 * rotated UTF-16 log files as UTF-8, either once or while following new text. Commands run
 * in-process through run(), with an empty standard input and captured output. LogsTest writes the
 * log files directly on the host and sets the last-written index to shape the rotation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "CLogging.h"
#include "IniReader.h"
#include "LogIni.h"
#include "LoggingMechanism.h"
#include "TempMachine.h"
#include "logging_command.h"
#include "logs_command.h"
#include "nxwin/files.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"
#include "nxwin/text.h"

using nx::test::MachineTest;

namespace {

struct Run {
  int rc;
  std::string out;
  std::string err;
};

// Gives the command's return code together with all it wrote to each stream.
Run run(nx::tools::CommandFn fn, const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  nx::tools::CommandIo io{in, out, err};
  const int rc = fn(args, io);
  return {rc, out.str(), err.str()};
}

// -1 stands for any setting GetIntValue could not give, whether the file or the key is missing.
LONG readSetting(const std::u16string& ini, const char16_t* key) {
  Granite::CObfuscatedIniReader reader;
  reader.Load(ini.c_str());
  LONG value = -1;
  return reader.GetIntValue(u"Config", key, value) ? value : -1;
}

// Keeps what follows the last backslash, so the module name matches this test program. If there is
// no backslash, rfind gives npos, npos+1 wraps to 0, and the whole path is kept.
std::u16string executableBaseName() {
  char16_t path[1024];
  const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  std::u16string name(path, n);
  return name.substr(name.rfind(u'\\') + 1);  // no extension on this host
}

}  // namespace

// The first word picks the mechanism: after 'file' RegistrySelectsFileLogger is true, and after
// 'etw' it is false. Setting names are matched regardless of case, so maxsize is stored as
// MaxSize.
TEST_F(MachineTest, LoggingSelectsTheMechanismAndWritesSettings) {
  EXPECT_FALSE(ETWLogging::RegistrySelectsFileLogger(nullptr));
  const auto r = run(nx::tools::runLogging, {"file", "Severity=1", "maxsize=1048576", "Options=52"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(ETWLogging::RegistrySelectsFileLogger(nullptr));

  // A default LogTarget is expected to name the nxocrollback module's ini.
  const nx::tools::LogTarget rollback;
  EXPECT_EQ(rollback.appIni(), u"C:\\ProgramData\\Norvex\\NXLOGS\\VaDirEzaveRev\\nxocrollback\\log.ini");
  EXPECT_EQ(readSetting(rollback.appIni(), u"Severity"), 1);
  EXPECT_EQ(readSetting(rollback.appIni(), u"MaxSize"), 1048576);
  EXPECT_EQ(readSetting(rollback.appIni(), u"Options"), 52);

  // --global writes to the shared ini rather than the module's ini.
  ASSERT_EQ(run(nx::tools::runLogging, {"etw", "--global", "Enable=0"}).rc, 0);
  EXPECT_FALSE(ETWLogging::RegistrySelectsFileLogger(nullptr));
  EXPECT_EQ(readSetting(rollback.globalIni(), u"Enable"), 0);

  // With no arguments the command prints the mechanism's number and name, then the settings, each
  // indented by two spaces.
  const auto shown = run(nx::tools::runLogging, {});
  EXPECT_NE(shown.out.find("Logging Mechanism: 0 (etw)"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("  Severity=1\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("  Enable=0\n"), std::string::npos) << shown.out;
}

// Round trip: the settings the tool writes for group Grp and this program's module must be the
// ones CLogging::Init reads back.
TEST_F(MachineTest, SettingsWrittenByTheToolAreHonouredByTheLogger) {
  const std::string module = nx::text::toUtf8(executableBaseName());
  ASSERT_EQ(run(nx::tools::runLogging, {"--group", "Grp", "--module", module, "Severity=5", "MaxEntries=9"}).rc, 0);
  ETWLogging::CLogging logger;
  ASSERT_EQ(logger.Init(u"Grp", nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(logger.GetSeverity(), 5u);
  EXPECT_EQ(logger.GetMaxEntries(), 9u);
}

// Each bad argument must give rc 1 and a message that names the problem. The ranges are the
// command's limits, so Severity=7 fails against 0..6. Empty and over-32-bit numbers are refused as
// not decimal.
TEST_F(MachineTest, LoggingRefusesBadSettings) {
  const char* bad[][2] = {
      {"Level=3", "unknown setting 'Level'"},
      {"Severity=7", "Severity must lie in 0..6"},
      {"MaxEntries=1", "MaxEntries must lie in 2..100"},
      {"MaxSize=100", "MaxSize must lie in 262144..10485760"},
      {"Options=-1", "must be a decimal number"},
      {"Enable=", "must be a decimal number"},
      {"Enable=4294967296", "must be a decimal number"},
      {"--module", "needs a value"},
      {"verbose", "unexpected argument 'verbose'"},
  };
  for (const auto& [arg, message] : bad) {
    const auto r = run(nx::tools::runLogging, {arg});
    EXPECT_EQ(r.rc, 1) << arg;
    EXPECT_NE(r.err.find(message), std::string::npos) << arg << ": " << r.err;
  }
  // Refused commands leave no trace: the module's ini file was never created.
  EXPECT_EQ(GetFileAttributesW(nx::tools::LogTarget{}.appIni().c_str()), INVALID_FILE_ATTRIBUTES);
}

namespace {

// Before each test the target is group Grp, module app, and its log folder already exists.
class LogsTest : public MachineTest {
 protected:
  nx::tools::LogTarget target;

  void SetUp() override {
    target.group = u"Grp";
    target.module = u"app";
    SHCreateDirectoryExW(nullptr, target.folder().c_str(), nullptr);
  }
  // Writes the text as UTF-16LE to log file number index. A file that is missing, or that truncate
  // asks to restart, begins with a byte order mark. Otherwise the raw code units are appended with
  // no new mark.
  void append(unsigned index, const std::u16string& text, bool truncate = false) {
    const auto host = *nx::machine::hostPath(target.logFile(index));
    const bool fresh = truncate || !std::filesystem::exists(host);
    std::ofstream out(host, std::ios::binary | (fresh ? std::ios::trunc : std::ios::app));
    if (fresh) out << "\xFF\xFE";
    for (char16_t c : text) out << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
  }
  // Records which file index was written last, which the reader uses to order the rotated files.
  void setIndex(LONG index) { ETWLogging::internal::WriteLastLogIndex(target.appIni(), index); }
};

}  // namespace

// Index 1 marks file 1 as newest, and the expected output runs file 2, then 0, then 1. CR LF and a
// lone LF both come out as LF.
TEST_F(LogsTest, PrintsOldestRecordFirstAcrossRotatedFiles) {
  append(2, u"oldest 1\r\noldest 2\r\n");
  append(0, u"middle \u00E9\r\n");
  append(1, u"newest\r\ntext ending in LF\n");
  setIndex(1);
  const auto r = run(nx::tools::runLogs, {"--group", "Grp", "--module", "app"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "oldest 1\noldest 2\nmiddle \xC3\xA9\nnewest\ntext ending in LF\n");
}

TEST_F(LogsTest, NoFilesIsAnError) {
  const auto r = run(nx::tools::runLogs, {"--group", "Grp", "--module", "none"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("no log files"), std::string::npos);
}

// Each check of the keep-going callback counts one poll. The test waits on that count so the
// follower has seen each step before the next one is written.
TEST_F(LogsTest, FollowKeepsPrintingAcrossARotation) {
  append(0, u"before\r\n");
  std::ostringstream out;
  std::atomic<int> polls{0};
  std::thread follower([&] {
    nx::tools::followLogs(target, out, [&] { return ++polls < 400; }, 5);
  });
  // Waits for n more polls. The 400 cap stops it from spinning once the follower has ended.
  const auto waitPolls = [&](int n) {
    const int start = polls;
    while (polls < start + n && polls < 400) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  waitPolls(2);
  append(0, u"second\r\nhalf a li");  // the unfinished line waits for its end
  waitPolls(3);
  append(0, u"ne\r\n");
  // The rotation starts file 1 afresh and moves the index to it. The expected output shows the
  // rest of file 0 printed before the text of file 1.
  append(1, u"in the next file\r\n", true);
  setIndex(1);
  waitPolls(3);
  // Forcing the count to 400 makes the next check return false, which ends followLogs so join
  // returns.
  polls = 400;
  follower.join();
  EXPECT_EQ(out.str(), "before\nsecond\nhalf a line\nin the next file\n");
}
