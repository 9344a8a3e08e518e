// The rollback tool's default logger end to end: the programs run as separate processes
// while `nxmachine trace` controls sessions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <tuple>

#include "ETWLogging.h"
#include "EtwEvents.h"
#include "RegKeyObfuscated.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace {

constexpr const char* kTool = "{E16CA450-55CC-11E0-B8AF-0800200C9A66}";

// Path of a built program under the build tree, given its folder and name.
std::string program(const char* folder, const char* name) {
  return (nx::test::binaryDir() / folder / name).string();
}

int run(const std::string& command) {
  // Input and output are discarded so a program cannot wait on the terminal. A program that did
  // not exit normally gives -1.
  const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int nxmachine(const std::string& args) { return run(program("tools", "nxmachine") + " " + args); }

using EventKey = std::tuple<int, std::u16string, DWORD, std::string>;

// Reduces events to level, function, line and text, so two separate runs can be compared field by
// field.
std::vector<EventKey> keysOf(const std::vector<nx::test::LoggerEvent>& events) {
  std::vector<EventKey> keys;
  for (const auto& e : events) keys.emplace_back(e.level, e.context.function, e.context.line, e.text);
  return keys;
}

class TraceRunTest : public nx::test::MachineTest {
 protected:
  TraceRunTest() { nx::etw::setWatcherPollInterval(nx::test::kWatcherPoll); }
};

TEST_F(TraceRunTest, ARunAtLevelFourCarriesExactlyTheRecordsItsThresholdPasses) {
  // The first run, under a level-1 session, records everything and serves as the reference. The
  // second run, under level 4, must record exactly the reference events at level 3 or above, in
  // the same order.
  ASSERT_EQ(nxmachine(std::string("trace start All --level 1 --provider ") + kTool), 0);
  ASSERT_EQ(run(program("app", "nxocrollback")), 0);
  const auto all = nx::test::readLoggerEvents("All").events;
  ASSERT_EQ(nxmachine("trace stop All"), 0);
  ASSERT_EQ(nxmachine(std::string("trace start Errors --level 4 --provider ") + kTool), 0);
  ASSERT_EQ(run(program("app", "nxocrollback")), 0);

  const auto errors = nx::test::readLoggerEvents("Errors").events;
  ASSERT_FALSE(all.empty());
  // Severity 3 and 6 arrive at level 3, the rest at their own: level 3 and up passes.
  std::vector<EventKey> expected;
  for (const auto& key : keysOf(all))
    if (std::get<0>(key) >= 3) expected.push_back(key);
  EXPECT_EQ(keysOf(errors), expected);
  // Ensures the filter dropped something, so the equality above is not met trivially.
  EXPECT_LT(expected.size(), all.size()) << "the run has records below the threshold";
  for (const auto& e : errors) {
    EXPECT_EQ(e.context.executable, u"nxocrollback");
    EXPECT_EQ(e.context.group, u"VaDirEzaveRev");
    EXPECT_EQ(e.context.moduleVersion, u"1.0.0.1") << "the program's own version resource";
  }
  EXPECT_EQ(errors.front().text, "OOBE v3 Rollback - START -------------------------------------");
}

TEST_F(TraceRunTest, ASessionStartedByAnotherProcessReceivesWhatFollowsIt) {
  // The logger registers before any session exists, so the first event has no session to reach.
  ETWLogging::CETWLogging logger;
  ASSERT_EQ(logger.InitEx(nullptr, u"VaDirEzaveRev", nullptr, nullptr, nullptr), 0u);
  ASSERT_EQ(logger.Register(), 0u);
  logger.LogText(u"f", u"F", 1, 5, u"before the session");
  ASSERT_EQ(nxmachine(std::string("trace start Live --level 2 --provider ") + kTool), 0);
  // The session is started by another process. Only once the logger holds a session handle do its
  // events get recorded.
  ASSERT_TRUE(nx::test::waitFor([&] { return logger.SessionHandle() != 0; }));
  logger.LogText(u"f", u"F", 2, 2, u"after the session");
  const auto events = nx::test::readLoggerEvents("Live").events;
  // Only the event logged after the session appeared is in it.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "after the session");
  EXPECT_EQ(events[0].level, 2);
}

TEST_F(TraceRunTest, ADescribedSessionWithoutItsProviderKeyLeavesTheRunWithoutALogger) {
  // Creates the Session and Controller subkeys under KTV but no provider key, describing a session
  // whose provider key is absent.
  for (const char16_t* subkey : {u"Session", u"Controller"}) {
    Granite::CObfuscatedRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, (std::u16string(u"SOFTWARE\\Norvex.logging\\KTV\\") + subkey).c_str()),
              ERROR_SUCCESS);
  }
  ASSERT_EQ(nxmachine(std::string("trace start T --level 1 --provider ") + kTool), 0);
  // The program still exits 0 but writes nothing to T, even though T is running with the tool's
  // provider.
  EXPECT_EQ(run(program("app", "nxocrollback")), 0) << "the run completes";
  EXPECT_TRUE(nx::test::readSession("T").records.empty());
}

}  // namespace
