// The ETW logger against real trace sessions of a test machine: which records become
// events, what an event carries, and how the session's level and the registry's runtime
// settings steer the logger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "ETWLogging.h"
#include "ETWModuleInfo.h"
#include "EtwEvents.h"
#include "RegKey.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/modules.h"
#include "nxwin/registry.h"
#include "nxwin/sync.h"
#include "nxwin/text.h"

namespace {

using ETWLogging::CETWLogging;
using nx::test::kToolProvider;
using nx::test::readLoggerEvents;
using nx::test::waitFor;

// This is the group every logger in these tests is initialised with.
constexpr const char16_t* kGroup = u"VaDirEzaveRev";
constexpr const char16_t* kProviderKey = u"SOFTWARE\\Norvex\\Logging\\Provider";
// The event class GUID that every logger event record must carry.
constexpr GUID kEventClass = {0xCD1DAAD0, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

std::u16string executablePath() {
  char16_t buffer[4096];
  // A null module gives this test program's path. The returned character count is used as the
  // length, so a failure gives an empty string.
  return std::u16string(buffer, GetModuleFileNameW(nullptr, buffer, 4096));
}

// When there is no backslash, rfind's npos plus one wraps to 0 and the whole string is kept.
std::u16string fileNameOf(const std::u16string& path) { return path.substr(path.rfind(u'\\') + 1); }

void setDword(const std::u16string& path, const char16_t* name, DWORD value) {
  Granite::CRegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, path.c_str()), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDWORDValue(name, value), ERROR_SUCCESS);
}

// The component path of a logger made with no module: the group and the executable's
// base name.
std::u16string componentKey() {
  // Only the last extension is cut. For example, "etw_tests.exe" becomes "etw_tests", giving the
  // provider key, then the group, then "etw_tests".
  std::u16string base = fileNameOf(executablePath());
  if (const auto dot = base.rfind(u'.'); dot != std::u16string::npos) base.resize(dot);
  return std::u16string(kProviderKey) + u"\\" + kGroup + u"\\" + base;
}

std::unique_ptr<CETWLogging> makeLogger() {
  auto logger = std::make_unique<CETWLogging>();
  // InitEx receives only the group. EXPECT rather than ASSERT lets the helper still return the
  // logger, so the calling test goes on and reports its own failures.
  EXPECT_EQ(logger->InitEx(nullptr, kGroup, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // When a session already enables the provider, the enable request arrives during this call, as
  // the level-four test shows.
  EXPECT_EQ(logger->Register(), ERROR_SUCCESS);
  return logger;
}

void startSession(UCHAR level, const GUID& provider = kToolProvider) {
  // Every test session is named "T" and enables the provider with the given level and keyword mask
  // 0.
  ASSERT_EQ(nx::etw::startSession("T", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("T", provider, level, 0), ERROR_SUCCESS);
}

class EtwLoggerTest : public nx::test::MachineTest {
 protected:
  // The fixture sets the watcher's poll interval to the test value before any logger in the test
  // is made.
  EtwLoggerTest() { nx::etw::setWatcherPollInterval(nx::test::kWatcherPoll); }
};

TEST_F(EtwLoggerTest, WithoutASessionNothingIsWritten) {
  // A session for another provider exists; ours is enabled by none.
  ASSERT_EQ(nx::etw::startSession("Other", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("Other", {0x1, 0x2, 0x3, {}}, 5, 0), ERROR_SUCCESS);
  auto logger = makeLogger();
  EXPECT_TRUE(logger->IsRegistered());
  // A zero handle means no session enables this provider. LogText still reports success for all
  // six severities.
  EXPECT_EQ(logger->SessionHandle(), 0u);
  for (DWORD severity = 1; severity <= 6; ++severity)
    EXPECT_EQ(logger->LogText(u"f", u"F", 1, severity, u"nobody listens"), ERROR_SUCCESS);
  EXPECT_TRUE(nx::test::readSession("Other").records.empty());
}

TEST_F(EtwLoggerTest, ASessionAtLevelFourReceivesWhatTheThresholdPassesInOrder) {
  startSession(4);
  auto logger = makeLogger();
  // The session was enabled before Register, so the enable has already arrived.
  ASSERT_NE(logger->SessionHandle(), 0u) << "the enable arrives during registration";
  // The logger takes the session's level as its severity threshold.
  EXPECT_EQ(logger->GetSeverity(), 4u);
  for (DWORD severity = 1; severity <= 6; ++severity)
    logger->LogText(u"NxOCRollBack", u"CNxOCRollback::ExecuteRollBack", 100 + severity, severity,
                    (u"severity " + nx::text::fromUtf8(std::to_string(severity))).c_str());
  // Severities 1 and 2 fall below threshold 4 and are dropped.
  logger->Log(2, u"NxOCRollBack", u"Log", 200, u"%s", u"warning is below the threshold");
  // Log formats its arguments, so "%s=%d%%" becomes "value=42%".
  logger->Log(5, u"NxOCRollBack", u"Log", 201, u"%s=%d%%", u"value", 42);
  logger->LogF(1, u"NxOCRollBack", u"LogF", 202, u"%s", u"normal is below the threshold");

  const auto read = readLoggerEvents("T");
  struct Expected {
    int level;
    DWORD line;
    const char* text;
  };
  // Severities 3 through 6 pass, and 3 passes whatever the threshold. Severity 6 is logged at
  // level 3 (see SeverityToLevel below), while 4 and 5 keep their own levels.
  const Expected expected[] = {{3, 103, "severity 3"}, {4, 104, "severity 4"}, {5, 105, "severity 5"},
                               {3, 106, "severity 6"}, {5, 201, "value=42%"}};
  ASSERT_EQ(read.events.size(), std::size(expected));
  const std::u16string exe = executablePath();
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = read.events[i];
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(e.level, expected[i].level);
    EXPECT_EQ(e.context.line, expected[i].line);
    EXPECT_EQ(e.text, expected[i].text);
    EXPECT_EQ(e.context.processId, GetCurrentProcessId());
    EXPECT_EQ(e.context.threadId, GetCurrentThreadId());
    EXPECT_EQ(e.context.executable, fileNameOf(exe));
    EXPECT_EQ(e.context.file, u"NxOCRollBack");
    EXPECT_EQ(e.context.group, kGroup);
    EXPECT_EQ(e.context.moduleFolder, exe.substr(0, exe.rfind(u'\\') + 1));
    EXPECT_EQ(e.context.moduleVersion, u"2.3.4.5") << "the test program carries a version resource";
    const auto& r = *e.record;
    EXPECT_EQ(r.guid, kEventClass);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.version, 2);
    // The record's flags are compared exactly.
    EXPECT_EQ(r.flags, 0x00120000u);
    EXPECT_EQ(r.processId, GetCurrentProcessId());
  }
  // Every event shares the same function name, so checking the first event is enough.
  EXPECT_EQ(read.events[0].context.function, u"CNxOCRollback::ExecuteRollBack");
}

TEST_F(EtwLoggerTest, MessagesAreCutWholeAndArriveAsValidUtf8) {
  startSession(1);
  auto logger = makeLogger();
  // A message longer than 2079 code units is cut to 2079.
  const std::u16string long3000(3000, u'a');
  // 2078 characters and then a pair: the cut at 2079 would split it.
  const std::u16string pairAtCut = std::u16string(2078, u'b') + u"\U0001F600" + u"tail";
  // These become 4-byte, 3-byte and 4-byte UTF-8 sequences separated by spaces, as expected below.
  const std::u16string outsideBmp = u"\U0001F600 \u20AC \U00010348";
  logger->LogText(u"f", u"F", 1, 4, long3000.c_str());
  logger->LogText(u"f", u"F", 2, 4, u"");
  logger->LogText(u"f", u"F", 3, 4, outsideBmp.c_str());
  logger->LogText(u"f", u"F", 4, 4, pairAtCut.c_str());
  // The message is the text, never a format: a '%' in it stays as it is.
  logger->LogText(u"f", u"F", 5, 4, u"100% %s %d");

  const auto read = readLoggerEvents("T");
  ASSERT_EQ(read.events.size(), 5u);
  // 3000 'a' characters arrive as 2079.
  EXPECT_EQ(read.events[0].text, std::string(2079, 'a'));
  EXPECT_EQ(read.events[1].text, "");
  // An empty message carries a text length of zero.
  EXPECT_EQ(read.events[1].context.textBytes, 0u);
  EXPECT_EQ(read.events[2].text, "\xF0\x9F\x98\x80 \xE2\x82\xAC \xF0\x90\x8D\x88");
  // Keeping 2079 units would keep only the high surrogate, so the whole pair is dropped and 2078
  // 'b' characters remain.
  EXPECT_EQ(read.events[3].text, std::string(2078, 'b'));
  EXPECT_EQ(read.events[4].text, "100% %s %d");
}

TEST_F(EtwLoggerTest, ASessionEnabledLaterReceivesOnlyWhatFollows) {
  auto logger = makeLogger();
  // This message is logged while no session listens, so it is lost.
  logger->LogText(u"f", u"F", 1, 4, u"before");
  startSession(2);
  // The handle is published before the level is applied: wait for both.
  ASSERT_TRUE(waitFor([&] { return logger->SessionHandle() != 0 && logger->GetSeverity() == 2u; }));
  logger->LogText(u"f", u"F", 2, 2, u"after");
  // The log file is looked up while the session still exists. The trace file is read only after
  // the session has stopped.
  const auto logFile = nx::etw::findSession("T")->logFile;
  ASSERT_EQ(nx::etw::stopSession("T"), ERROR_SUCCESS);
  // After the stop, both the handle and the enabled flag must clear before "stopped" is logged.
  ASSERT_TRUE(waitFor([&] { return logger->SessionHandle() == 0 && !logger->IsEnabled(); }));
  logger->LogText(u"f", u"F", 3, 4, u"stopped");
  const auto file = nx::etw::readTraceFile(logFile);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->records.size(), 1u);
  // Only "after" reached the file; its second field holds the message text.
  EXPECT_EQ(std::string(file->records[0].fields[1].begin(), file->records[0].fields[1].end()), "after");
}

// The session's switch and level, then "Enable" and "Severity" of the provider key, the
// group's key and the component's key, later keys overriding earlier ones.
TEST(EtwLoggerSettings, RegistrySettingsOverrideTheSessionInOrder) {
  // This test has no fixture, so it sets the poll interval itself.
  nx::etw::setWatcherPollInterval(nx::test::kWatcherPoll);
  struct Setting {
    std::u16string key;
    const char16_t* name;
    DWORD value;
  };
  const std::u16string provider = kProviderKey;
  const std::u16string group = provider + u"\\" + kGroup;
  struct Case {
    const char* what;
    std::vector<Setting> settings;
    bool disable;  // a disable request follows the enable
    bool enabled;
    DWORD severity;
  };
  const Case cases[] = {
      {"the session's level alone", {}, false, true, 4},
      {"Severity of the provider key", {{provider, u"Severity", 5}}, false, true, 5},
      {"the group's key overrides the provider key",
       {{provider, u"Severity", 2}, {group, u"Severity", 5}}, false, true, 5},
      {"the component's key overrides both",
       {{provider, u"Severity", 2}, {group, u"Severity", 5}, {componentKey(), u"Severity", 1}}, false, true, 1},
      {"an earlier key's value stays when a later key lacks it",
       {{provider, u"Severity", 6}, {group, u"Enable", 1}}, false, true, 6},
      {"Severity is clamped above", {{provider, u"Severity", 9}}, false, true, 6},
      {"Severity 0 means 1", {{group, u"Severity", 0}}, false, true, 1},
      {"Enable 0 switches the logger off", {{provider, u"Enable", 0}}, false, false, 4},
      {"a disable switches the logger off", {}, true, false, 4},
      {"Enable 1 keeps it on after a disable", {{group, u"Enable", 1}}, true, true, 4},
      {"a later Enable 0 wins over an earlier 1", {{provider, u"Enable", 1}, {componentKey(), u"Enable", 0}}, true,
       false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh TempMachine, so one case's registry values do not carry into the
    // next.
    nx::test::TempMachine machine;
    auto logger = makeLogger();
    for (const auto& s : c.settings) setDword(s.key, s.name, s.value);
    startSession(4);
    // The callback publishes the session handle before it re-reads the registry keys, so
    // wait for the settled state, not for the handle alone.
    const auto settled = [&] { return logger->IsEnabled() == c.enabled && logger->GetSeverity() == c.severity; };
    // A disable case waits only for the handle here, because its settled state is reached after
    // the disable.
    ASSERT_TRUE(waitFor([&] { return logger->SessionHandle() != 0 && (c.disable || settled()); }));
    if (c.disable) {
      ASSERT_EQ(nx::etw::disableProvider("T", kToolProvider), ERROR_SUCCESS);
      // A disable clears the handle. The enabled flag and severity then come from the registry
      // values, so a case with Enable 1 stays on.
      ASSERT_TRUE(waitFor([&] { return logger->SessionHandle() == 0; }));
      // The result of this wait is not asserted; the EXPECTs below report any mismatch.
      waitFor(settled);
    }
    EXPECT_EQ(logger->IsEnabled(), c.enabled);
    EXPECT_EQ(logger->GetSeverity(), c.severity);
  }
}

TEST_F(EtwLoggerTest, InitAppliesTheRegistrySettingsOnce) {
  // Severity 5 comes from the provider key and Enable 0 from the group key. No session exists, so
  // InitEx alone applies them.
  setDword(kProviderKey, u"Severity", 5);
  setDword(std::u16string(kProviderKey) + u"\\" + kGroup, u"Enable", 0);
  CETWLogging logger;
  ASSERT_EQ(logger.InitEx(nullptr, kGroup, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(logger.GetSeverity(), 5u);
  EXPECT_FALSE(logger.IsEnabled());
}

TEST_F(EtwLoggerTest, InitRefusesBadArgumentsAndASecondInitAfterRegistration) {
  CETWLogging logger;
  // An empty group is refused, and so is an empty fourth argument.
  EXPECT_EQ(logger.InitEx(nullptr, u"", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(logger.InitEx(nullptr, kGroup, nullptr, u"", nullptr), ERROR_INVALID_PARAMETER);
  CETWLogging unknownSession;
  // A session name that is neither described in the registry nor the default is refused.
  EXPECT_EQ(unknownSession.InitEx(u"NotDescribed", kGroup, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  auto registered = makeLogger();
  // Once registered, a logger refuses a second InitEx with its own error code.
  EXPECT_EQ(registered->InitEx(nullptr, kGroup, nullptr, nullptr, nullptr), CETWLogging::kErrorAlreadyRegistered);
  std::u16string path;
  registered->GetComponentPath(path);
  // The component path is relative to the provider key.
  EXPECT_EQ(std::u16string(kProviderKey) + u"\\" + path, componentKey());
}

TEST_F(EtwLoggerTest, UninitStopsAndUnregisters) {
  startSession(1);
  auto logger = makeLogger();
  ASSERT_NE(logger->SessionHandle(), 0u);
  EXPECT_EQ(logger->Uninit(), ERROR_SUCCESS);
  EXPECT_FALSE(logger->IsRegistered());
  EXPECT_FALSE(logger->IsEnabled());
  // The session still runs at level 1, yet nothing arrives after Uninit.
  logger->LogText(u"f", u"F", 1, 5, u"after Uninit");
  EXPECT_TRUE(readLoggerEvents("T").events.empty());
}

TEST_F(EtwLoggerTest, ControlRequestsThatAreNotEnableOrDisableAreRefused) {
  CETWLogging logger;
  ULONG size = 0;
  // The static callback refuses an enable request when given null pointers.
  EXPECT_EQ(ETWLogging::EtwControlCallback(WMI_ENABLE_EVENTS, nullptr, &size, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(logger.OnControl(WMI_GET_ALL_DATA, nullptr), ERROR_INVALID_PARAMETER);
  WNODE_HEADER node{};
  // A zero HistoricalContext carries no session handle, so the enable is refused.
  EXPECT_EQ(logger.OnControl(WMI_ENABLE_EVENTS, &node), ERROR_INVALID_PARAMETER) << "no session handle in it";
  node.BufferSize = sizeof node;
  node.HistoricalContext = 0x7777;
  // A non-zero HistoricalContext becomes the session handle.
  EXPECT_EQ(logger.OnControl(WMI_ENABLE_EVENTS, &node), ERROR_SUCCESS) << "without a listener nothing is asked";
  EXPECT_EQ(logger.SessionHandle(), 0x7777u);
  // A disable needs no node and clears the handle.
  EXPECT_EQ(logger.OnControl(WMI_DISABLE_EVENTS, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(logger.SessionHandle(), 0u);
}

TEST(EtwLoggerSeverity, ThresholdsAndLevels) {
  CETWLogging logger;
  // The severity is clamped into 1..6. For example, 0 gives 1, and both 7 and 0xFFFFFFFF give 6.
  const std::pair<DWORD, DWORD> clamp[] = {{0, 1}, {1, 1}, {4, 4}, {6, 6}, {7, 6}, {0xFFFFFFFF, 6}};
  for (const auto& [given, kept] : clamp) {
    logger.SetSeverity(given);
    EXPECT_EQ(logger.GetSeverity(), kept) << given;
  }
  logger.SetSeverity(5);
  // With threshold 5, severity 4 is blocked while 6 passes.
  EXPECT_FALSE(logger.IsSeverityEnabled(4));
  EXPECT_TRUE(logger.IsSeverityEnabled(3)) << "Information always passes";
  EXPECT_TRUE(logger.IsSeverityEnabled(6));
  // SeverityToLevel maps severity 6 to level 3 and leaves 2 as level 2.
  EXPECT_EQ(logger.SeverityToLevel(6), 3u);
  EXPECT_EQ(logger.SeverityToLevel(2), 2u);
  EXPECT_EQ(logger.GetMaxEntries(), 0u);
  EXPECT_EQ(logger.GetMaxSize(), 0u);
}

TEST(EtwModuleVersion, FileVersionsWithCommasBecomeDotted) {
  using ETWLogging::internal::DottedFileVersion;
  // Four comma-separated numbers, optionally with spaces, become dotted, and text after the fourth
  // number is dropped. Fewer parts, non-numeric parts, an empty part or an already dotted version
  // come back unchanged.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"1,2,3,4", u"1.2.3.4"},         {u"1, 2, 3, 4", u"1.2.3.4"}, {u"10,0,19041,1 beta", u"10.0.19041.1"},
      {u"1.2.3.4", u"1.2.3.4"},         {u"1,2,3", u"1,2,3"},        {u"a,b,c,d", u"a,b,c,d"},
      {u"", u""},                       {u"1,,3,4", u"1,,3,4"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(DottedFileVersion(given), expected) << nx::text::toUtf8(given);
  // A file that does not exist gives an empty version.
  EXPECT_EQ(ETWLogging::internal::ReadModuleFileVersion(u"C:\\Windows\\System32\\missing.dll"), u"");
}

}  // namespace
