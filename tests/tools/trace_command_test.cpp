// `nxmachine trace` run in-process: session control, its errors, and the dump of a
// session's events as lines and as JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ETWLogging.h"
#include "EtwTestSupport.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "trace_command.h"
#include "trace_decoder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The provider GUID of the tool's events, passed with --provider.
constexpr const char* kTool = "{E16CA450-55CC-11E0-B8AF-0800200C9A66}";

struct Outcome {
  int rc;
  std::string out;
  std::string err;
};

// Runs the trace command in-process with empty input, and captures its exit code, output and error
// text.
Outcome trace(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  nx::tools::CommandIo io{in, out, err};
  const int rc = nx::tools::runTrace(args, io);
  return {rc, out.str(), err.str()};
}

// getline yields no empty entry after a final newline, so line counts below equal event counts.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class TraceCommandTest : public nx::test::MachineTest {
 protected:
  // The session watcher's poll interval comes from the test support and is set before any session
  // is made.
  TraceCommandTest() { nx::etw::setWatcherPollInterval(nx::test::kWatcherPoll); }
};

TEST_F(TraceCommandTest, ControlsSessionsAndReportsMistakes) {
  // Flags 0x11 are listed padded to eight hex digits, as 0x00000011.
  EXPECT_EQ(trace({"start", "T", "--provider", kTool, "--level", "4", "--flags", "0x11"}).rc, 0);
  auto listed = trace({"list"});
  EXPECT_THAT(listed.out, HasSubstr("T  "));
  EXPECT_THAT(listed.out, HasSubstr(std::string(kTool) + " level 4 flags 0x00000011"));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // T is still running from the start above, so starting it again is refused. --level 300 lies
  // outside 0..255, --max-size 10 is below 1024, and a bare E16CA450 is not in GUID form. Each
  // case exits with 1 and names the problem on stderr.
  const Case mistakes[] = {
      {{"start", "T"}, "already running"},
      {{"start", "a/b"}, "invalid session name"},
      {{"start"}, "expected one session name"},
      {{"stop", "Nope"}, "no such session"},
      {{"enable", "T"}, "--provider GUID is required"},
      {{"enable", "T", "--provider", "E16CA450"}, "not a GUID"},
      {{"enable", "T", "--provider", kTool, "--level", "300"}, "--level takes 0..255"},
      {{"enable", "T", "--provider", kTool, "--level"}, "needs a value"},
      {{"disable", "T", "--provider", "{00000000-0000-0000-0000-000000000001}"}, "no such session or provider"},
      {{"start", "U", "--max-size", "10"}, "at least 1024"},
      {{"start", "U", "--bogus", "1"}, "unknown option"},
      {{"frobnicate"}, "unknown command"},
      {{"dump", "/nonexistent/file.etl"}, "cannot read"},
  };
  for (const auto& m : mistakes) {
    const auto o = trace(m.args);
    EXPECT_EQ(o.rc, 1) << m.args[0];
    EXPECT_THAT(o.err, HasSubstr(m.message)) << m.args[0];
  }

  // Disabling the provider removes it from the list, but session T stays until it is stopped.
  EXPECT_EQ(trace({"disable", "T", "--provider", kTool}).rc, 0);
  EXPECT_THAT(trace({"list"}).out, Not(HasSubstr(kTool)));
  EXPECT_EQ(trace({"stop", "T"}).rc, 0);
  EXPECT_THAT(trace({"list"}).out, HasSubstr("No trace sessions."));
}

TEST_F(TraceCommandTest, DumpsTheToolsEventsAndOtherEventsByTheirHeader) {
  ASSERT_EQ(trace({"start", "T", "--provider", kTool, "--level", "1"}).rc, 0);
  {
    ETWLogging::CETWLogging logger;
    ASSERT_EQ(logger.InitEx(nullptr, u"VaDirEzaveRev", nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(logger.Register(), 0u);
    // The text holds quotes, a tab and a character outside the basic plane, to check that each
    // survives into plain and JSON output as UTF-8.
    logger.LogText(u"NxOCRollBack", u"CNxOCRollback::init", 79, 4, u"Error \"quoted\"\tand \U0001F600");
    // Another provider's event in the same session.
    std::string payload = "raw";
    // A hand-built event: a trace header followed by one MOF field that points at the three
    // payload bytes. WNODE_FLAG_USE_MOF_PTR says the data follow as pointers rather than inline.
    struct {
      EVENT_TRACE_HEADER header;
      MOF_FIELD field;
    } other{};
    other.header.Size = sizeof other;
    other.header.Class.Level = 2;
    other.header.Guid = {0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    other.header.Flags = WNODE_FLAG_USE_MOF_PTR;
    other.field = {reinterpret_cast<std::uintptr_t>(payload.data()), 3, 0};
    ASSERT_EQ(TraceEvent(logger.SessionHandle(), &other.header), 0u);
  }

  const auto text = trace({"dump", "T"});
  ASSERT_EQ(text.rc, 0) << text.err;
  const auto textLines = lines(text.out);
  // Exactly two lines: one for the tool's event and one for the other provider's.
  ASSERT_EQ(textLines.size(), 2u);
  EXPECT_THAT(textLines[0], HasSubstr("level 4 VaDirEzaveRev"));
  EXPECT_THAT(textLines[0], HasSubstr("NxOCRollBack:79 CNxOCRollback::init"));
  EXPECT_THAT(textLines[0], HasSubstr("Error \"quoted\"\tand \xF0\x9F\x98\x80"));
  // The other event is shown by its header alone: level, GUID in braces, and the sizes of its
  // fields.
  EXPECT_THAT(textLines[1], HasSubstr("level 2 event {DEADBEEF-0001-0002-0304-05060708090A}"));
  EXPECT_THAT(textLines[1], HasSubstr("fields [3]"));

  // The file itself can be dumped too, as JSON.
  const auto json = trace({"dump", nx::etw::findSession("T")->logFile.string(), "--json"});
  ASSERT_EQ(json.rc, 0) << json.err;
  const auto jsonLines = lines(json.out);
  ASSERT_EQ(jsonLines.size(), 2u);
  // In JSON the quotes and tab are escaped, while the character outside the basic plane stays as
  // raw UTF-8 bytes.
  EXPECT_THAT(jsonLines[0], HasSubstr("\"text\":\"Error \\\"quoted\\\"\\tand \xF0\x9F\x98\x80\""));
  EXPECT_THAT(jsonLines[0], HasSubstr("\"function\":\"CNxOCRollback::init\",\"line\":79"));
  EXPECT_THAT(jsonLines[0], HasSubstr("\"group\":\"VaDirEzaveRev\""));
  EXPECT_THAT(jsonLines[1], HasSubstr("\"field_sizes\":[3]}"));
  // Events that are not the tool's carry no text field, only field sizes.
  EXPECT_THAT(jsonLines[1], Not(HasSubstr("\"text\"")));
}

TEST_F(TraceCommandTest, DumpWarnsOfUnfinishedEventsAndRefusesOtherFiles) {
  const auto file = machine_.root() / "damaged.etl";
  // The session writes to a file chosen here, at the smallest accepted size of 1024.
  ASSERT_EQ(trace({"start", "T", "--file", file.string(), "--max-size", "1024"}).rc, 0);
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "NXEV";  // the start of an event that never ended
  }
  // A trailing event that never ended gives a warning on stderr with rc 0, while a file that is
  // not a trace at all gives rc 1.
  auto o = trace({"dump", file.string()});
  EXPECT_EQ(o.rc, 0);
  EXPECT_THAT(o.err, HasSubstr("ends inside an event"));

  std::ofstream(machine_.root() / "junk.etl") << "not a trace";
  o = trace({"dump", (machine_.root() / "junk.etl").string()});
  EXPECT_EQ(o.rc, 1);
  EXPECT_THAT(o.err, HasSubstr("not a trace log file"));
}

TEST(TraceDecoder, TextIsMadeSafeForJson) {
  using nx::tools::jsonString;
  using nx::tools::sanitizeUtf8;
  // Bad bytes become U+FFFD, one for each bad byte. A lone FF gives one, an encoded surrogate
  // three, an overlong two-byte form two, and a four-byte sequence cut off after three bytes
  // three.
  EXPECT_EQ(sanitizeUtf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(sanitizeUtf8("\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "an encoded surrogate";
  EXPECT_EQ(sanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "overlong";
  EXPECT_EQ(sanitizeUtf8("\xF0\x9F\x98"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "cut short";
  EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  // 116444736000000000 is the 1970-01-01 FILETIME in 100 ns ticks. Adding 10000001 adds one second
  // and one tick, which shows as 00:00:01.0000001 with seven fractional digits.
  EXPECT_EQ(nx::tools::formatFileTime(116444736000000000 + 10000001), "1970-01-01 00:00:01.0000001Z");
}

}  // namespace
