#include <gtest/gtest.h>

#include "FileLogLine.h"
#include "nxwin/text.h"

using ETWLogging::internal::BuildFileLogLine;
using ETWLogging::internal::FileLogLineFields;

namespace {

// Minute and second default to 5 and 9, so the hour alone changes the clock shown.
SYSTEMTIME at(WORD hour, WORD minute = 5, WORD second = 9) {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 7;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

FileLogLineFields fields(DWORD options) {
  FileLogLineFields f;
  f.time = at(14);
  // Severity 4 prints as "(Error)".
  f.severity = 4;
  f.options = options;
  f.executable = u"nxocrollback.exe";
  f.processId = 321;
  f.threadId = 65;
  f.file = u"C:\\src\\app\\NxOCRollBack.cpp";
  f.line = 117;
  f.function = u"CNxOCRollback::ExecuteRollBack";
  f.text = u"Roll back error: 5";
  return f;
}

std::string line(const FileLogLineFields& f) {
  const auto built = BuildFileLogLine(f);
  // An empty result means no line is built, for example for severities 0 and 7.
  return built ? nx::text::toUtf8(*built) : "<none>";
}

}  // namespace

TEST(FileLogLine, EachOptionAddsItsField) {
  struct Case {
    DWORD options;
    const char* expected;
  };
  // Widths are fixed. The executable is right-aligned in 15, so 16 characters lose the last one.
  // PID and TID take 5 each. The file base name takes 20 with the line number in 5, e.g. "
  // NxOCRollBack.cpp:  117". The function plus "()" takes 42.
  const Case cases[] = {
      {0, "03/07/2024 02:05:09 PM$ -- (Error)$ Roll back error: 5\r\n"},
      // The executable name of 16 characters shows its first 15.
      {16, "03/07/2024 02:05:09 PM$ -- (Error)$ [nxocrollback.ex]$ Roll back error: 5\r\n"},
      {4, "03/07/2024 02:05:09 PM$ -- (Error)$ [PID:  321 TID:   65]$ Roll back error: 5\r\n"},
      {8, "03/07/2024 02:05:09 PM$ -- (Error)$ [    NxOCRollBack.cpp:  117]$ Roll back error: 5\r\n"},
      {32, "03/07/2024 02:05:09 PM$ -- (Error)$ [          CNxOCRollback::ExecuteRollBack()]$ "
           "Roll back error: 5\r\n"},
      {1 | 2 | 64 | 128, "03/07/2024 02:05:09 PM$ -- (Error)$ Roll back error: 5\r\n"},
      {4 | 8 | 16 | 32,
       "03/07/2024 02:05:09 PM$ -- (Error)$ [nxocrollback.ex]$ [PID:  321 TID:   65]$ "
       "[    NxOCRollBack.cpp:  117]$ [          CNxOCRollback::ExecuteRollBack()]$ Roll back error: 5\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(line(fields(c.options)), c.expected) << "options " << c.options;
}

TEST(FileLogLine, LongAndEmptyFieldValues) {
  auto f = fields(8 | 16 | 32);
  f.executable = u"";
  f.file = u"C:\\src\\";  // nothing after the last backslash
  f.function = nullptr;
  // All three fields are empty or null, so no brackets appear, yet the output has three extra
  // spaces before the text.
  EXPECT_EQ(line(f), "03/07/2024 02:05:09 PM$ -- (Error)$    Roll back error: 5\r\n");

  f.executable = u"abc";
  f.file = u"AVeryLongSourceFileNameIndeed.cpp";  // no backslash: the whole name, cut to 20
  f.line = 123456;
  f.function = u"Namespace::AClassWithAVeryLongName::AndAnEvenLongerFunction";
  // The file name is cut to 20 characters, but 123456 keeps all six digits. The function is cut to
  // 40 characters ("...AndA") before "()" is added, which fills the 42 exactly.
  EXPECT_EQ(line(f),
            "03/07/2024 02:05:09 PM$ -- (Error)$ [            abc]$ [AVeryLongSourceFileN:123456]$ "
            "[Namespace::AClassWithAVeryLongName::AndA()]$ Roll back error: 5\r\n");
}

TEST(FileLogLine, TwelveHourClock) {
  struct Case {
    WORD hour;
    const char* clock;
  };
  // Hour 0 shows as 12 AM and hour 12 as 12 PM; other hours past noon subtract 12.
  const Case cases[] = {{0, "12:05:09 AM"}, {1, "01:05:09 AM"}, {11, "11:05:09 AM"},
                        {12, "12:05:09 PM"}, {13, "01:05:09 PM"}, {23, "11:05:09 PM"}};
  for (const auto& c : cases) {
    auto f = fields(0);
    f.time = at(c.hour);
    EXPECT_EQ(line(f), std::string("03/07/2024 ") + c.clock + "$ -- (Error)$ Roll back error: 5\r\n");
  }
}

TEST(FileLogLine, SeverityNamesAndRange) {
  // Indexed by severity: 0 and 7 build no line, and both 3 and 6 print as "Information".
  const char* names[] = {"<none>", "Normal", "Warning", "Information", "Error", "Critical", "Information", "<none>"};
  for (DWORD severity = 0; severity <= 7; ++severity) {
    auto f = fields(0);
    f.severity = severity;
    const std::string out = line(f);
    if (std::string(names[severity]) == "<none>")
      EXPECT_EQ(out, "<none>");
    else
      EXPECT_EQ(out, std::string("03/07/2024 02:05:09 PM$ -- (") + names[severity] + ")$ Roll back error: 5\r\n");
  }
}

TEST(FileLogLine, TextEndingInLineFeedGetsNoLineEnd) {
  auto f = fields(0);
  f.text = u"two\nlines\n";
  // Text already ending in "\n" gets no "\r\n"; a lone trailing "\r" still does.
  EXPECT_EQ(line(f), "03/07/2024 02:05:09 PM$ -- (Error)$ two\nlines\n");
  f.text = u"ends in CR\r";
  EXPECT_EQ(line(f), "03/07/2024 02:05:09 PM$ -- (Error)$ ends in CR\r\r\n");
}

// One logger's builder keeps the date, severity and executable between records: every
// change of any of them must show in the next line exactly as a fresh build shows it.
TEST(FileLogLineBuilder, RepeatedPiecesFollowEveryChange) {
  struct Step {
    const char* what;
    SYSTEMTIME time;
    DWORD severity;
    const char16_t* executable;
  };
  SYSTEMTIME nextDay = at(14);
  nextDay.wDay = 8;
  SYSTEMTIME nextYear = at(14);
  nextYear.wYear = 2025;
  // Each step changes one piece against the step before it. Among the cases are an hour that keeps
  // the same 12-hour digits with a different AM/PM, and an empty or null executable.
  const Step steps[] = {
      {"first", at(14), 4, u"nxocrollback.exe"},
      {"same second", at(14), 4, u"nxocrollback.exe"},
      {"other severity", at(14), 2, u"nxocrollback.exe"},
      {"next second", at(14, 5, 10), 2, u"nxocrollback.exe"},
      {"next minute, same second", at(14, 6, 10), 2, u"nxocrollback.exe"},
      {"hour 2 PM to 2 AM", at(2, 6, 10), 2, u"nxocrollback.exe"},
      {"next day", nextDay, 2, u"nxocrollback.exe"},
      {"next year", nextYear, 2, u"nxocrollback.exe"},
      {"other executable", nextYear, 2, u"a-much-longer-executable-name.exe"},
      {"no executable", nextYear, 2, u""},
      {"null executable", nextYear, 2, nullptr},
      {"executable again", nextYear, 2, u"nxocrollback.exe"},
  };
  ETWLogging::internal::FileLogLineBuilder builder;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    FileLogLineFields f = fields(16 | 4 | 8 | 32);
    f.time = step.time;
    f.severity = step.severity;
    f.executable = step.executable;
    const auto built = builder.Build(f);
    ASSERT_TRUE(built);
    // The builder's output must equal a fresh BuildFileLogLine of the same fields.
    EXPECT_EQ(nx::text::toUtf8(*built), line(f));
  }
  FileLogLineFields bad = fields(16);
  bad.severity = 7;
  // Severity 7 is refused by the builder too, after the builder has kept state from earlier
  // records.
  EXPECT_FALSE(builder.Build(bad));
}
