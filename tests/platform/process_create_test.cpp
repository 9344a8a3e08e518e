// Starting programs of the machine with CreateProcessW, waiting for them, their exit codes
// and the errors of programs that cannot be started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/process.h"
#include "nxwin/sync.h"
#include "nxwin/text.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fixture that runs the argument probe under Windows paths of the temporary machine and reads back
// what each run received.
class CreateProcessTest : public nx::test::MachineTest {
 protected:
  // The probe settings are environment variables of this process, which children inherit, so they
  // are cleared after each test to keep them out of the next one.
  void TearDown() override {
    ::unsetenv("NX_PROBE_EXIT");
    ::unsetenv("NX_PROBE_WAIT_FOR");
  }

  // Puts the argument probe at a Windows path of the machine.
  void installProbe(const std::u16string& windowsPath) {
    // Dereferences the mapped host path, so only Windows paths that the machine can map may be
    // passed.
    const fs::path host = *nx::machine::hostPath(windowsPath);
    fs::create_directories(host.parent_path());
    // Overwriting lets several paths, or the same path twice, hold the same probe binary.
    fs::copy_file(nx::test::binaryDir() / "tests" / "nx_argv_probe", host,
                  fs::copy_options::overwrite_existing);
  }

  // Result of one CreateProcessW call: its return value, the last error read right after it, and
  // the process and thread handles it filled in.
  struct Started {
    BOOL ok = FALSE;
    DWORD error = 0;
    PROCESS_INFORMATION info{};
  };

  Started start(std::u16string commandLine, const char16_t* application = nullptr,
                const char16_t* directory = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    Started s;
    // A sentinel last error shows whether CreateProcessW itself set one, including on success.
    SetLastError(12345);
    // No handle inheritance, no creation flags and a null environment, so the child inherits this
    // process's environment.
    s.ok = CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          directory, &startup, &s.info);
    s.error = GetLastError();
    return s;
  }

  // Starts, waits without a limit, closes both handles; the exit code.
  DWORD runToEnd(const std::u16string& commandLine) {
    Started s = start(commandLine);
    EXPECT_TRUE(s.ok) << "error " << s.error;
    // Returns a nonzero sentinel so that a caller expecting exit code 0 also fails.
    if (!s.ok) return 0xDEAD;
    EXPECT_EQ(WaitForSingleObject(s.info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xDEAD;
    EXPECT_TRUE(GetExitCodeProcess(s.info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(s.info.hThread));
    EXPECT_TRUE(CloseHandle(s.info.hProcess));
    return code;
  }

  // The argument lists of every probe run so far, in order.
  std::vector<std::vector<std::string>> probeRuns() const {
    std::vector<std::vector<std::string>> runs;
    // For each run the file holds a header line whose text after its first four characters is the
    // argument count, then one "<bytes>:<text>" line per argument; the byte count lets an argument
    // contain blanks, quotes or newlines.
    std::ifstream in(machine_.root() / "probe.args", std::ios::binary);
    std::string header;
    while (std::getline(in, header)) {
      std::vector<std::string> args;
      const int count = std::stoi(header.substr(4));
      for (int i = 0; i < count; ++i) {
        std::size_t bytes = 0;
        in >> bytes;
        in.get();  // ':'
        std::string a(bytes, '\0');
        in.read(a.data(), static_cast<std::streamsize>(bytes));
        in.get();  // '\n'
        args.push_back(a);
      }
      runs.push_back(args);
    }
    return runs;
  }
};

TEST_F(CreateProcessTest, ShellCharactersInThePathAndArgumentsReachTheProgramAsText) {
  const std::u16string folder = u"C:\\Program Files (x86)\\a b&c;d $(touch pwned) `touch pwned2`";
  installProbe(folder + u"\\probe.exe");
  // The program path and the .inf path are quoted because they contain blanks. a\"b becomes a"b,
  // and the shell characters after it are plain separate words.
  const std::u16string line = u"\"" + folder + u"\\probe.exe\" \"" + folder +
                              u"\\x.inf\" a\\\"b ; & $(touch pwned3) | `id` 'q'";
  EXPECT_EQ(runToEnd(line), 0u);
  const std::string folder8 = nx::text::toUtf8(folder);
  // The recorded list starts after the program token, so its first entry is the .inf path.
  EXPECT_THAT(probeRuns(), ElementsAre(ElementsAre(folder8 + "\\x.inf", "a\"b", ";", "&", "$(touch",
                                                   "pwned3)", "|", "`id`", "'q'")));
  // No file named pwned appears in the working directory or the machine root, so no shell ran the
  // $( ) or backquote text.
  for (const char* name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
    EXPECT_FALSE(fs::exists(machine_.root() / name)) << name;
  }
}

TEST_F(CreateProcessTest, WaitsUntilTheProgramEndsAndKeepsItsExitCode) {
  installProbe(u"C:\\Tools\\probe.exe");
  const fs::path release = machine_.root() / "release";
  ::setenv("NX_PROBE_WAIT_FOR", release.c_str(), 1);
  ::setenv("NX_PROBE_EXIT", "42", 1);
  Started s = start(u"C:\\Tools\\probe.exe");
  ASSERT_TRUE(s.ok) << s.error;
  // The sentinel was replaced by ERROR_SUCCESS, so a successful call also sets the last error.
  EXPECT_EQ(s.error, ERROR_SUCCESS);
  EXPECT_NE(s.info.dwProcessId, 0u);

  DWORD code = 0;
  // A zero timeout only polls: the process and its main thread are both still running, and the
  // exit code reads STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(s.info.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(s.info.hThread, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(GetExitCodeProcess(s.info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // Writing the release file lets the probe end.
  std::ofstream(release).put('x');
  EXPECT_EQ(WaitForSingleObject(s.info.hProcess, INFINITE), WAIT_OBJECT_0);
  // The ended process stays signalled for every handle and every later wait.
  EXPECT_EQ(WaitForSingleObject(s.info.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s.info.hProcess, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(s.info.hProcess, &code));
  EXPECT_EQ(code, 42u);

  // The thread handle is not a process handle, so asking it for an exit code fails with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(GetExitCodeProcess(s.info.hThread, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(s.info.hThread));
  EXPECT_TRUE(CloseHandle(s.info.hProcess));
  // A handle closes only once; a second close, and any later wait on it, fail.
  EXPECT_FALSE(CloseHandle(s.info.hProcess));
  EXPECT_EQ(WaitForSingleObject(s.info.hProcess, 0), WAIT_FAILED);
}

// Where Windows looks for the program of a command line without an application name.
struct SearchCase {
  const char* name;
  std::vector<std::u16string> installed;  // where probes are put
  std::u16string commandLine;
  std::vector<std::string> arguments;  // what the program that ran received
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// Reuses the fixture's probe helpers for each parameter.
class ProgramSearchTest : public CreateProcessTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ProgramSearchTest, FindsTheProgramAndPassesTheRest) {
  // Every listed path gets a probe, so a case can offer several candidates and see which one ran.
  for (const auto& path : GetParam().installed) installProbe(path);
  EXPECT_EQ(runToEnd(GetParam().commandLine), 0u);
  // Exactly one run may be recorded, holding the arguments left after the chosen program token. In
  // EarlierBlankWins, C:\Program.exe ran and the rest of the path became its arguments.
  EXPECT_THAT(probeRuns(), ElementsAre(GetParam().arguments));
}

INSTANTIATE_TEST_SUITE_P(
    Search, ProgramSearchTest,
    ::testing::Values(
        SearchCase{"UnquotedPathWithBlanks",
                   {u"C:\\Program Files\\Sub Dir\\tool.exe"},
                   u"C:\\Program Files\\Sub Dir\\tool.exe one two",
                   {"one", "two"}},
        SearchCase{"ExeAppendedToAnUnquotedCandidate",
                   {u"C:\\Program Files\\Sub Dir\\tool.exe"},
                   u"C:\\Program Files\\Sub Dir\\tool one",
                   {"one"}},
        // The shorter candidate wins when it exists: Windows' own hazard with unquoted paths.
        SearchCase{"EarlierBlankWins",
                   {u"C:\\Program.exe", u"C:\\Program Files\\Sub Dir\\tool.exe"},
                   u"C:\\Program Files\\Sub Dir\\tool.exe one",
                   {"Files\\Sub", "Dir\\tool.exe", "one"}},
        SearchCase{"QuotedPathIsTakenWhole",
                   {u"C:\\Program.exe", u"C:\\Program Files\\tool.exe"},
                   u"\"C:\\Program Files\\tool.exe\"\t\"x y\"",
                   {"x y"}},
        SearchCase{"CaseOfTheNameDoesNotMatter",
                   {u"C:\\Tools\\Probe.exe"},
                   u"c:\\TOOLS\\PROBE.EXE z",
                   {"z"}},
        SearchCase{"BareNameFromSystem32",
                   {u"C:\\Windows\\System32\\probe.exe"},
                   u"probe a",
                   {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreateProcessTest, AnApplicationNameIsTheProgramAndTheFirstTokenItsOwnName) {
  installProbe(u"C:\\Tools\\probe.exe");
  // The first token of the line is not checked against the application name and does not appear
  // among the recorded arguments.
  std::u16string line = u"whatever-name \"x y\" z";
  STARTUPINFOW startup{};
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"C:\\Tools\\probe.exe", line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, u"C:\\Windows", &startup, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_THAT(probeRuns(), ElementsAre(ElementsAre("x y", "z")));
}

// Programs that cannot be started, with the last error Windows gives.
struct FailureCase {
  const char* name;
  std::u16string commandLine;
  DWORD error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Each file made in SetUp serves one failure case: locked.exe is readable but not executable,
// text.exe is a plain file that only starts like an image, script.exe is an executable shell
// script, and folder.exe is a directory.
class StartFailureTest : public CreateProcessTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    installProbe(u"C:\\Tools\\probe.exe");
    installProbe(u"C:\\Tools\\locked.exe");
    fs::permissions(*nx::machine::hostPath(u"C:\\Tools\\locked.exe"), fs::perms::owner_read);
    std::ofstream(*nx::machine::hostPath(u"C:\\Tools\\text.exe")) << "MZ not really\n";
    // The script would create pwned if a shell ran it, which the test checks for.
    std::ofstream(*nx::machine::hostPath(u"C:\\Tools\\script.exe")) << "#!/bin/sh\ntouch pwned\n";
    fs::permissions(*nx::machine::hostPath(u"C:\\Tools\\script.exe"), fs::perms::owner_all);
    fs::create_directories(*nx::machine::hostPath(u"C:\\Tools\\folder.exe"));
  }
};

TEST_P(StartFailureTest, FailsWithWindowsLastError) {
  const Started s = start(GetParam().commandLine);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, GetParam().error);
  // The script's pwned file must not appear, and no probe may have run.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_THAT(probeRuns(), IsEmpty());
}

// A missing file in an existing folder gives ERROR_FILE_NOT_FOUND, while a missing folder gives
// ERROR_PATH_NOT_FOUND, quoted or not. A directory or a non-executable file gives
// ERROR_ACCESS_DENIED, and files that are no program image give ERROR_BAD_EXE_FORMAT even when
// they are executable.
INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailureTest,
    ::testing::Values(FailureCase{"MissingFile", u"\"C:\\Tools\\missing.exe\" a", ERROR_FILE_NOT_FOUND},
                      FailureCase{"MissingFolder", u"\"C:\\No Such\\probe.exe\" a", ERROR_PATH_NOT_FOUND},
                      FailureCase{"UnquotedMissingFolder", u"C:\\No Such\\probe.exe a", ERROR_PATH_NOT_FOUND},
                      FailureCase{"OtherDrive", u"D:\\probe.exe", ERROR_PATH_NOT_FOUND},
                      FailureCase{"MissingBareName", u"nosuchprogram", ERROR_FILE_NOT_FOUND},
                      FailureCase{"Folder", u"\"C:\\Tools\\folder.exe\"", ERROR_ACCESS_DENIED},
                      FailureCase{"NotExecutable", u"C:\\Tools\\locked.exe", ERROR_ACCESS_DENIED},
                      FailureCase{"NotAProgram", u"C:\\Tools\\text.exe", ERROR_BAD_EXE_FORMAT},
                      FailureCase{"ScriptIsNoProgram", u"C:\\Tools\\script.exe", ERROR_BAD_EXE_FORMAT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreateProcessTest, RefusesMissingArgumentsAndAMissingCurrentDirectory) {
  installProbe(u"C:\\Tools\\probe.exe");
  STARTUPINFOW startup{};
  PROCESS_INFORMATION info{};
  // With neither an application name nor a command line there is nothing to start.
  EXPECT_FALSE(CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::u16string line = u"C:\\Tools\\probe.exe";
  // A null PROCESS_INFORMATION is refused even with a valid command line, and nothing runs.
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A current directory that does not exist fails with ERROR_DIRECTORY.
  EXPECT_FALSE(start(line, nullptr, u"C:\\No Such Folder").ok);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // None of the refused calls started the probe.
  EXPECT_THAT(probeRuns(), IsEmpty());
}

}  // namespace
