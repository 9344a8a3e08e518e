// One rollback run: the suite state read on construction and every branch of
// ExecuteRollBack, with doubles in place of the service, the document walk and the switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "../include/SuiteRegistry.h"
#include "LogCapture.h"
#include "NxOCRollBack.h"
#include "RegistryHelpers.h"
#include "RollbackDoubles.h"
#include "TempMachine.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using nx::test::Record;

// The module name on every record that rec() builds.
constexpr const char16_t* kRun = u"NxOCRollBack";
// Only the unsupported-OS path deletes this key.
constexpr const char16_t* kSchedulerKey = u"SOFTWARE\\Norvex\\ZHQ\\Scheduler\\nxocrollback";

// Prefixes the member with CNxOCRollback::, so expected records name only the member.
Record rec(DWORD severity, DWORD line, const char16_t* member, const std::u16string& text) {
  return Record{severity, line, std::u16string(u"CNxOCRollback::") + member, kRun, text};
}

// Any failure to open, not only absence, counts as the key not existing. The key is closed at
// once.
bool keyExists(const char16_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

class RollbackRunTest : public nx::test::MachineTest {
 protected:
  void localOn() { nx::test::setString(nx::test::kQueryParamsKey, u"OCEnable", u"1"); }
  void suiteState() {
    // affid holds the affiliate and build ids joined by a dash, and construction splits it into
    // 1234 and 5678.
    nx::test::setString(nx::test::kSubstituteKey, u"affid", u"1234-5678");
    nx::test::setString(nx::test::kSubstituteKey, u"Lang", u"en-us");
    nx::test::setString(nx::test::kSubstituteKey, u"version2", u"10.5");
  }

  // The rollback is built before the log is cleared, so construction records are dropped and only
  // ExecuteRollBack's records remain.
  OpResult run() {
    CNxOCRollback rollback(nx::test::makeDoubles(script, calls));
    log.clear();
    OpResult result;
    rollback.ExecuteRollBack(result);
    return result;
  }

  nx::test::LogCapture log;
  nx::test::RollbackScript script;
  std::shared_ptr<nx::test::RollbackCalls> calls = std::make_shared<nx::test::RollbackCalls>();
};

// Checks all three fields, so a path that forgets to reset one is caught.
void expectResult(const OpResult& r, bool succeeded, bool flag, DWORD code) {
  EXPECT_EQ(r.succeeded, succeeded);
  EXPECT_EQ(r.flag, flag);
  EXPECT_EQ(r.errorCode, code);
}

// ---- construction: the suite state ----

TEST_F(RollbackRunTest, ReadsAndReportsTheSuiteState) {
  localOn();
  suiteState();
  CNxOCRollback rollback(nx::test::makeDoubles(script, calls));
  EXPECT_TRUE(rollback.localFlag());
  EXPECT_EQ(rollback.affId(), u"1234");
  EXPECT_EQ(rollback.buildId(), u"5678");
  EXPECT_EQ(rollback.langId(), u"en-us");
  EXPECT_EQ(rollback.zhqVersion(), u"10.5");
  // The LCID is derived from the language: en-us gives 1033.
  EXPECT_EQ(rollback.lcid(), u"1033");
  // The site table is filled at construction with 33 rows. ParseGetsTheDocumentAndTheSiteTable
  // sees the same count passed on to parseXml.
  EXPECT_EQ(rollback.siteLangMap().size(), 33u);
  EXPECT_THAT(log.records(),
              ElementsAre(rec(6, 699, u"getCurrentStatus", u"IsOOBEv3 returned true:"),
                          rec(1, 99, u"init", u"Current Oobev3 state: 1"),
                          rec(1, 100, u"init", u"AffID: 1234 LCID: 1033 LangIDen-us Build ID:5678")));
}

// With nothing written, each failed read is logged twice, once by the reader at severity 1 and
// once by init at severity 4, and construction goes on. The LCID still comes out as 1033, and the
// other values stay empty.
TEST_F(RollbackRunTest, EmptyMachineLogsEveryFailedReadAndGoesOn) {
  CNxOCRollback rollback(nx::test::makeDoubles(script, calls));
  EXPECT_FALSE(rollback.localFlag());
  constexpr const char16_t* kState = u"..\\include\\ZhqUtil";
  EXPECT_THAT(
      log.records(),
      ElementsAre(rec(6, 696, u"getCurrentStatus", u"IsOOBEv3 returned false:"),
                  rec(4, 79, u"init", u"Error reading current OOBEv3 status"),
                  Record{1, 119, u"CZHQUtil::getAffID_BuildID", kState,
                         u"Failed to read the AffId from the registry!"},
                  rec(4, 85, u"init", u"Error reading AffId"),
                  Record{1, 162, u"CZHQUtil::getLangId", kState,
                         u"Failed to read the LangId from the registry!"},
                  rec(4, 93, u"init", u"Error reading LangID"),
                  Record{1, 206, u"CZHQUtil::getZHQVersion", kState,
                         u"Failed to read version from the registry!"},
                  rec(4, 97, u"init", u"Error reading m_sZHQversion"),
                  rec(1, 99, u"init", u"Current Oobev3 state: 0"),
                  rec(1, 100, u"init", u"AffID:  LCID: 1033 LangID Build ID:")));
}

// Threshold 2 drops the reader's severity 1 record but keeps init's severity 4 one.
TEST_F(RollbackRunTest, GetterRecordsFollowTheLoggersThreshold) {
  log.setSeverityThreshold(2);
  CNxOCRollback rollback(nx::test::makeDoubles(script, calls));
  EXPECT_THAT(log.texts(), Not(Contains(u"Failed to read the AffId from the registry!")));
  EXPECT_THAT(log.texts(), Contains(u"Error reading AffId"));
}

// Off is reported as a failure with 1168, ERROR_NOT_FOUND. After localOn the same object reports
// true, true, 0, so the status is read again on each call rather than kept from construction.
TEST_F(RollbackRunTest, CurrentStatusReportsOffAsNotFound) {
  CNxOCRollback rollback(nx::test::makeDoubles(script, calls));
  OpResult status;
  rollback.getCurrentStatus(status);
  expectResult(status, false, false, 1168);
  localOn();
  rollback.getCurrentStatus(status);
  expectResult(status, true, true, 0);
}

// ---- the OS check ----

TEST_F(RollbackRunTest, WindowsSevenAndLaterAreSupported) {
  struct Case {
    DWORD code;
    bool supported;
  };
  // Codes 0, 6 and 7 are refused and 8, 9 and 11 pass. Each check writes exactly one record.
  for (const Case c : {Case{0, false}, Case{6, false}, Case{7, false}, Case{8, true},
                       Case{9, true}, Case{11, true}}) {
    script.versionCode = c.code;
    // A new object is built for each code, because the version comes from doubles that copied the
    // script at that moment.
    CNxOCRollback rollback(nx::test::makeDoubles(script, calls));
    log.clear();
    EXPECT_EQ(rollback.IsOOBEv3SupportedOS(), c.supported) << "code " << c.code;
    EXPECT_THAT(log.records(),
                ElementsAre(c.supported
                                ? rec(1, 196, u"IsOOBEv3SupportedOS",
                                      u" OS Check Passed, Supported OS (Win7 or higher) is Installed")
                                : rec(4, 199, u"IsOOBEv3SupportedOS",
                                      u" OS Check Failed, Supported OS (Win7 or higher) is Not Installed")));
  }
}

// ---- the unsupported-OS path ----

TEST_F(RollbackRunTest, OldOsSwitchesOffAndRemovesTheSchedulerEntry) {
  // Code 7 takes the unsupported path. It disables the feature, deletes the scheduler key and
  // succeeds without ever calling the service.
  script.versionCode = 7;
  nx::test::setString(kSchedulerKey, u"Command", u"nxocrollback");
  expectResult(run(), true, false, 0);
  EXPECT_EQ(calls->disables, 1);
  EXPECT_EQ(calls->configChecks, 0);
  EXPECT_FALSE(keyExists(kSchedulerKey));
  EXPECT_THAT(
      log.records(),
      ElementsAre(rec(4, 199, u"IsOOBEv3SupportedOS",
                      u" OS Check Failed, Supported OS (Win7 or higher) is Not Installed"),
                  rec(4, 113, u"ExecuteRollBack", u"OS check failed. Its not Win7 or higher OS"),
                  rec(1, 114, u"ExecuteRollBack", u"Apply the changes for unsupported OS "),
                  rec(1, 210, u"ApplyUnsupportedOSChanges", u"Disable OOBEv3 "),
                  rec(1, 217, u"ApplyUnsupportedOSChanges",
                      u"Remove Nxocrollback task from the scheduler ")));
}

// A failed disable skips the scheduler removal, yet the run still reports success with flag false
// and code 0.
TEST_F(RollbackRunTest, OldOsKeepsTheEntryWhenSwitchingOffFailsAndStillSucceeds) {
  script.versionCode = 7;
  script.disableAnswer = OpResult{false, false, 6};
  nx::test::setString(kSchedulerKey, u"Command", u"nxocrollback");
  expectResult(run(), true, false, 0);
  EXPECT_TRUE(keyExists(kSchedulerKey));
  EXPECT_THAT(log.records(), Contains(rec(4, 213, u"ApplyUnsupportedOSChanges",
                                          u"Disabling One Click Failed. Error code:6")));
  EXPECT_THAT(log.texts(), Not(Contains(u"Remove Nxocrollback task from the scheduler ")));
}

// With no scheduler key the delete fails with 2, ERROR_FILE_NOT_FOUND. Both the deleter and its
// caller log it, and the run still succeeds.
TEST_F(RollbackRunTest, OldOsWithTheEntryAlreadyGoneStillSucceeds) {
  script.versionCode = 0;
  expectResult(run(), true, false, 0);
  EXPECT_THAT(log.records(),
              IsSupersetOf({rec(2, 231, u"deleteRollBackScheduler",
                                u"Failed to delete the registry key - error:2"),
                            rec(4, 220, u"ApplyUnsupportedOSChanges",
                                u"Deleting the Nxocrollback from the scheduler Failed. Error code:2")}));
}

// A value is written under a child key so that the scheduler key exists and has a subkey. The
// delete refuses such a key, sets a nonzero code and leaves it in place.
TEST_F(RollbackRunTest, SchedulerKeyWithSubkeysIsNotDeleted) {
  nx::test::setString(std::u16string(kSchedulerKey) + u"\\Child", u"x", u"y");
  CNxOCRollback rollback(nx::test::makeDoubles(script, calls));
  OpResult deleted;
  rollback.deleteRollBackScheduler(deleted);
  EXPECT_FALSE(deleted.succeeded);
  EXPECT_NE(deleted.errorCode, 0u);
  EXPECT_TRUE(keyExists(kSchedulerKey));
}

// ---- the web-service path ----

TEST_F(RollbackRunTest, SendsTheAffiliateIdAsANumberWithTheVersion) {
  // Only the part before the dash is sent, as the number 1234, with the version as read.
  suiteState();
  run();
  ASSERT_EQ(calls->configChecks, 1);
  EXPECT_EQ(calls->affId, 1234);
  EXPECT_EQ(calls->version, u"10.5");
}

// With no leading digits, the conversion yields 0 rather than failing the run.
TEST_F(RollbackRunTest, AffiliateIdWithoutDigitsIsSentAsZero) {
  nx::test::setString(nx::test::kSubstituteKey, u"affid", u"abc-5678");
  run();
  EXPECT_EQ(calls->affId, 0);
}

// Both records print 0x80072EE7 in decimal, as 2147954407. The run stops before parsing.
TEST_F(RollbackRunTest, ServiceFailureEndsTheRunWithItsCode) {
  script.configAnswer = OpTextResult{false, u"", 0x80072EE7u};
  expectResult(run(), false, false, 0x80072EE7u);
  EXPECT_EQ(calls->parses, 0);
  EXPECT_THAT(log.records(),
              IsSupersetOf({rec(4, 244, u"callWSForConfigCheck",
                                u"Error calling ConfigCheckEx: Error code2147954407"),
                            rec(4, 136, u"ExecuteRollBack",
                                u"WS config check failed. Error code:2147954407")}));
}

// The document reaches the parser unchanged, together with the 33-row site table.
TEST_F(RollbackRunTest, ParseGetsTheDocumentAndTheSiteTable) {
  script.configAnswer = OpTextResult{true, u"<ConfigurationSettings><Site/></ConfigurationSettings>", 0};
  run();
  EXPECT_EQ(calls->parsedXml, u"<ConfigurationSettings><Site/></ConfigurationSettings>");
  EXPECT_EQ(calls->siteRows, 33u);
}

// The parse code becomes the run's code, and processing is never reached.
TEST_F(RollbackRunTest, ParseFailureEndsTheRunWithItsCode) {
  script.parseAnswer = OpResult{false, false, 5};
  expectResult(run(), false, false, 5);
  EXPECT_EQ(calls->processings, 0);
  EXPECT_THAT(log.records(), Contains(rec(4, 145, u"ExecuteRollBack",
                                          u"Config Check Parsign XML failed. Error code:5")));
}

// Processing gets the language and build read at construction. Although the answer's flag is true,
// the failed run returns flag false and switches nothing.
TEST_F(RollbackRunTest, ProcessingFailureEndsTheRunWithItsCode) {
  suiteState();
  script.processAnswer = OpResult{false, true, 9};
  expectResult(run(), false, false, 9);
  EXPECT_EQ(calls->processedLang, u"en-us");
  EXPECT_EQ(calls->processedBuild, u"5678");
  EXPECT_EQ(calls->enables + calls->disables, 0);
  EXPECT_THAT(log.records(), Contains(rec(4, 152, u"ExecuteRollBack",
                                          u"Config Check Processing failed. Error code:9")));
}

// ---- comparing the flags ----

TEST_F(RollbackRunTest, EqualFlagsDoNothing) {
  for (bool on : {false, true}) {  // local state off first: localOn() cannot be undone
    if (on) localOn();
    // In each pass the web master flag equals the local one, so neither switch is called and the
    // run reports success with flag false.
    script.processAnswer = OpResult{true, on, 0};
    expectResult(run(), true, false, 0);
    EXPECT_EQ(calls->enables + calls->disables, 0);
    const std::u16string flag = on ? u"1" : u"0";
    EXPECT_THAT(log.records(),
                IsSupersetOf({rec(1, 157, u"ExecuteRollBack", u"OOBEv3 Web master flag value: " + flag),
                              rec(1, 161, u"ExecuteRollBack",
                                  u"OOBEv3 Web master and local flag are same  - do nothing!")}));
  }
}

// Server on and local off calls enable once and passes its result through unchanged, here the
// failure with code 11.
TEST_F(RollbackRunTest, ServerOnLocalOffEnablesAndReturnsItsResult) {
  script.processAnswer = OpResult{true, true, 0};
  script.enableAnswer = OpResult{false, false, 11};
  expectResult(run(), false, false, 11);
  EXPECT_EQ(calls->enables, 1);
  EXPECT_EQ(calls->disables, 0);
}

// Server off and local on disables once. The result true, true, 0 is the default disable answer
// passed through.
TEST_F(RollbackRunTest, ServerOffLocalOnDisables) {
  localOn();
  script.processAnswer = OpResult{true, false, 0};
  expectResult(run(), true, true, 0);
  EXPECT_EQ(calls->disables, 1);
  EXPECT_EQ(calls->enables, 0);
}

// The protected "Enabled" switch under VidazivoZavade holds the feature where it is.
struct HoldCase {
  const char* name;
  // nullopt leaves the value unwritten.
  std::optional<DWORD> value;
  bool protectedFormat;
  bool holds;
};

class HoldSwitchTest : public RollbackRunTest,
                       public ::testing::WithParamInterface<HoldCase> {};

// Only a protected value of 1 holds. The run then returns true, true, 0 without enabling, even
// though the server asks for on and local is off. Any other value, a plain DWORD 1, or no value at
// all lets enable run once.
TEST_P(HoldSwitchTest, OnlyAProtectedOneHoldsTheSwitch) {
  if (GetParam().value) {
    const DWORD value = *GetParam().value;
    ASSERT_EQ(WriteRegistryDword(u"Software\\Norvex\\VidazivoZavade", u"Enabled", &value,
                                 GetParam().protectedFormat ? REGOPT_PROTECTED : 0),
              0u);
  }
  script.processAnswer = OpResult{true, true, 0};
  const OpResult result = run();
  if (GetParam().holds) {
    expectResult(result, true, true, 0);
    EXPECT_EQ(calls->enables, 0);
  } else {
    EXPECT_EQ(calls->enables, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, HoldSwitchTest,
                         ::testing::Values(HoldCase{"protected_one", 1, true, true},
                                           HoldCase{"protected_two", 2, true, false},
                                           HoldCase{"protected_zero", 0, true, false},
                                           HoldCase{"plain_one", 1, false, false},
                                           HoldCase{"missing", std::nullopt, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Site id 12 maps to fr-ca, and an id with no row yields an empty string.
TEST_F(RollbackRunTest, TablesAnswerThroughTheRun) {
  CNxOCRollback rollback(nx::test::makeDoubles(script, calls));
  EXPECT_EQ(rollback.GetLangCodefromSiteId(u"12"), u"fr-ca");
  EXPECT_EQ(rollback.GetLangCodefromSiteId(u"4"), u"");
}

}  // namespace
