/*
 * Tests for the machine layer: mapping Windows paths onto host folders through drives C: and Z:,
 * creating machines and reading their OS profiles, code-page, UTF-8 and WTF-8 conversion, the
 * errno-to-Win32 table, and hex digits. MachineTest cases run against a temporary machine whose
 * root and drive C folder the fixture exposes. A profile written into that root is seen by later
 * calls such as GetACP and keepsAscii. The plain TEST cases use no machine fixture.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "TempMachine.h"
#include "nxwin/codepage.h"
#include "nxwin/errors.h"
#include "nxwin/host_errors.h"
#include "nxwin/machine.h"
#include "nxwin/machine_setup.h"
#include "nxwin/text.h"

using nx::test::MachineTest;

TEST_F(MachineTest, WindowsPathsMapOntoDriveCIgnoringCase) {
  std::filesystem::create_directories(machine_.driveC() / "ProgramData" / "Norvex");
  // Each component is matched without regard to case. Existing folders keep their host case
  // (ProgramData, Norvex), and parts that do not exist yet keep the case given.
  const auto p = nx::machine::hostPath(u"c:\\PROGRAMDATA\\norvex\\NXLOGS\\a.log");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, machine_.driveC() / "ProgramData" / "Norvex" / "NXLOGS" / "a.log");
  // Z: maps to the host root, while D: and relative paths have no mapping and give no value.
  EXPECT_EQ(nx::machine::hostPath(u"Z:\\usr\\bin"), std::filesystem::path("/usr/bin"));
  EXPECT_FALSE(nx::machine::hostPath(u"D:\\x"));
  EXPECT_FALSE(nx::machine::hostPath(u"relative\\x"));
  EXPECT_EQ(nx::machine::windowsPath(machine_.driveC() / "Windows" / "System32"),
            u"C:\\Windows\\System32");
  EXPECT_EQ(nx::machine::windowsPath("/usr/bin/env"), u"Z:\\usr\\bin\\env");
}

TEST_F(MachineTest, InitRefusesForeignDirectoriesAndLeavesMachinesAlone) {
  // An existing machine root is reported as AlreadyMachine and left alone. A non-empty folder that
  // is not a machine is NotAMachine, and an unknown profile name is UnknownProfile.
  EXPECT_EQ(nx::machine::initMachine(machine_.root(), "win10"),
            nx::machine::InitResult::AlreadyMachine);
  const auto foreign = machine_.root().parent_path() / "foreign";
  std::filesystem::create_directories(foreign);
  std::ofstream(foreign / "file") << "x";
  EXPECT_EQ(nx::machine::initMachine(foreign, "win10"), nx::machine::InitResult::NotAMachine);
  EXPECT_EQ(nx::machine::initMachine(machine_.root().parent_path() / "new", "no-such-os"),
            nx::machine::InitResult::UnknownProfile);
}

TEST_F(MachineTest, ProfileRecordOverridesFields) {
  auto p = nx::machine::profile();
  EXPECT_EQ(p.ansiCodePage, 1252u);
  p.ansiCodePage = 1251;
  // writeProfile stores the record in the machine root, and both profile() and GetACP read the new
  // code page afterwards.
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  EXPECT_EQ(nx::machine::profile().ansiCodePage, 1251u);
  EXPECT_EQ(GetACP(), 1251u);
}

TEST(ProfileText, NamedProfileGivesDefaultsAndLinesOverrideThem) {
  // CR LF ends, blanks, comments, lines without "=" and unknown keys; the "name" line
  // counts wherever it stands, the other lines override the named profile's fields.
  const auto p = nx::machine::parseProfile(
      "# comment\r\nansiCodePage = 1251\r\nno equals sign\r\nname=xpsp3\r\n"
      "unknown=1\r\nmissingExports= kernel32!A , ,ntdll!B\r\nbuildNumber=0x10");
  EXPECT_EQ(p.name, "xpsp3");
  // The name "xpsp3" supplies version 5 with service pack 3, which no line overrides.
  EXPECT_EQ(p.majorVersion, 5u);
  EXPECT_EQ(p.servicePackMajor, 3u);
  EXPECT_EQ(p.ansiCodePage, 1251u);
  // "0x10" is read as hexadecimal, giving 16.
  EXPECT_EQ(p.buildNumber, 16u);
  // List items are trimmed, and the empty item between the commas is dropped.
  EXPECT_EQ(p.missingExports, (std::vector<std::string>{"kernel32!A", "ntdll!B"}));
  // An unknown name keeps the default profile's fields under that name.
  const auto unknown = nx::machine::parseProfile("name=win99\nmajorVersion=bogus");
  EXPECT_EQ(unknown.name, "win99");
  EXPECT_EQ(unknown.minorVersion, nx::machine::OsProfile{}.minorVersion);
  // "bogus" does not parse, and the field becomes 0 rather than keeping its default.
  EXPECT_EQ(unknown.majorVersion, 0u);
  EXPECT_EQ(nx::machine::parseProfile("").name, nx::machine::OsProfile{}.name);
}

TEST_F(MachineTest, Cp1252ConvertsLikeWindows) {
  const char bytes[] = "\xE9\x80\x81";
  char16_t wide[8] = {};
  // Size query counts the terminator when the length is -1.
  EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide), u"\u00E9\u20AC\u0081");
  // Short buffer.
  SetLastError(0);
  // A buffer of 2 cannot hold the 4 characters, so the call returns 0 and sets
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  char out[8] = {};
  BOOL usedDefault = FALSE;
  // The second character is not in the page, so it becomes '?' and usedDefault is set. The count
  // of 3 covers both characters and the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9\u4E2D", -1, out, 8, nullptr, &usedDefault), 3);
  EXPECT_STREQ(out, "\xE9?");
  EXPECT_TRUE(usedDefault);
  // With an explicit length of 3, no terminator is counted.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 3, nullptr, 0, nullptr, nullptr), 3);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, 3, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(MachineTest, Utf8ConvertsBothWaysAndFlagsInvalidInput) {
  char16_t wide[8] = {};
  // The two-byte and four-byte sequences give three UTF-16 units, the second character taking a
  // surrogate pair.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9\xF0\x9F\x98\x80", 6, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"\u00E9\U0001F600");
  // A lead byte without its continuation fails when MB_ERR_INVALID_CHARS is set.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", 1, out, 8, nullptr, nullptr), 2);
  // A lone surrogate fails with WC_ERR_INVALID_CHARS instead of being replaced.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, out, 8, nullptr, nullptr), 0);
}

// WTF-8 keeps unpaired surrogates that UTF-8 turns into U+FFFD; everything else reads and
// writes as UTF-8 does.
TEST(TextTest, Wtf8CarriesUnpairedSurrogates) {
  struct Case {
    std::u16string wide;
    std::string wtf8;
  };
  // A lone low or high surrogate, and two high surrogates in a row, are each written as their own
  // three bytes; only a real pair joins into one four-byte character.
  const Case cases[] = {
      {u"n\xDC00", "n\xED\xB0\x80"},
      {u"\xD800x", "\xED\xA0\x80x"},
      {u"\xDBFF\xDBFF", "\xED\xAF\xBF\xED\xAF\xBF"},
      {u"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80"},  // a pair stays one character
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nx::text::toWtf8(c.wide), c.wtf8);
    EXPECT_EQ(nx::text::fromWtf8(c.wtf8), c.wide);
  }
  // Plain UTF-8 replaces the lone surrogate with U+FFFD in both directions.
  EXPECT_EQ(nx::text::toUtf8(u"n\xDC00"), "n\xEF\xBF\xBD");
  EXPECT_EQ(nx::text::fromUtf8("n\xED\xB0\x80"), u"n\xFFFD");
  EXPECT_EQ(nx::text::fromWtf8("\xC3"), u"\xFFFD");  // broken sequences still replace
}

// The whole-string helpers size the output in a first pass; a double-byte page shows a
// size that differs from the input's, and appending keeps what the string held.
TEST_F(MachineTest, WholeStringConversionsSizeAndAppend) {
  struct Case {
    UINT codePage;
    std::string narrow;
    std::u16string wide;
  };
  // Code page 932 turns three bytes into two characters, so input and output sizes differ.
  const Case cases[] = {
      {CP_ACP, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {CP_UTF8, "\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\U0001F600"},
      {932, "a\x82\xA0", u"a\u3042"},
      {CP_ACP, "", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nx::codepage::toWide(c.codePage, c.narrow), c.wide) << c.codePage;
    EXPECT_EQ(nx::codepage::toNarrow(c.codePage, c.wide), c.narrow) << c.codePage;
    // The "<" prefix shows the append helpers add to the string instead of replacing it.
    std::u16string wide = u"<";
    EXPECT_EQ(nx::codepage::appendWide(c.codePage, c.narrow, wide), ERROR_SUCCESS);
    EXPECT_EQ(wide, u"<" + c.wide);
    std::string narrow = "<";
    EXPECT_EQ(nx::codepage::appendNarrow(c.codePage, c.wide, narrow), ERROR_SUCCESS);
    EXPECT_EQ(narrow, "<" + c.narrow);
  }
  // Characters the page lacks become the default character, as WideCharToMultiByte does.
  EXPECT_EQ(nx::codepage::toNarrow(CP_ACP, u"\u00E9\u4E2D"), "\xE9?");
}

// Every area reports a host failure through one table, so a full disk or a missing folder
// reads the same whether a file call or a named object met it.
TEST(HostErrors, EveryErrnoHasOneWin32Code) {
  struct Case {
    int error;
    DWORD code;
  };
  // Several errno values share one code: EACCES, EPERM and EROFS all give ERROR_ACCESS_DENIED, and
  // ENOSPC and EDQUOT both give ERROR_DISK_FULL.
  const Case cases[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EROFS, ERROR_ACCESS_DENIED},
      {EEXIST, ERROR_FILE_EXISTS},
      {ENOSPC, ERROR_DISK_FULL},
      {EDQUOT, ERROR_DISK_FULL},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {EBADF, ERROR_INVALID_HANDLE},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {EIO, ERROR_WRITE_FAULT},
      {EXDEV, ERROR_ACCESS_DENIED},  // no closer code
  };
  for (const auto& c : cases)
    EXPECT_EQ(nx::host::win32FromErrno(c.error), c.code) << "errno " << c.error;
}

// ENOENT gives ERROR_PATH_NOT_FOUND when the parent folder is missing and ERROR_FILE_NOT_FOUND
// otherwise; ENOTDIR on a missing folder also gives ERROR_PATH_NOT_FOUND.
TEST_F(MachineTest, HostErrorTellsMissingFileFromMissingFolderByThePath) {
  const auto dir = machine_.root();
  EXPECT_EQ(nx::host::win32FromErrno(ENOENT, dir / "no-such-file"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(nx::host::win32FromErrno(ENOENT, dir / "no-such-folder" / "file"),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(nx::host::win32FromErrno(ENOTDIR, dir / "no-such-folder" / "file"),
            ERROR_PATH_NOT_FOUND);
}

TEST(HexDigits, ValuesOfEitherCaseAndDigitsOfTheLowNibble) {
  const std::u16string_view digits = u"0123456789abcdefABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(nx::text::hexDigitValue(digits[i]), static_cast<int>(i < 16 ? i : i - 6));
  // Characters just outside each range ('/', ':', '@', '`', 'g', 'G') are rejected, and so is the
  // full-width digit.
  for (char16_t c : std::u16string_view(u"gG/:@`x \uFF10"))
    EXPECT_EQ(nx::text::hexDigitValue(c), -1) << static_cast<int>(c);
  // Upper case is the default when no case is given.
  EXPECT_EQ(nx::text::hexDigit(0xA), u'A');
  EXPECT_EQ(nx::text::hexDigit(0xA, nx::text::HexCase::Lower), u'a');
  EXPECT_EQ(nx::text::hexDigit(0x39), u'9');  // only the low four bits count
  EXPECT_EQ(nx::text::hexDigit(0xFF, nx::text::HexCase::Lower), u'f');
}

TEST(CodePageAscii, AnsiPagesKeepAsciiAndOthersAreFoundOut) {
  struct Case {
    UINT codePage;
    bool keeps;
  };
  // 500 and 37 are EBCDIC pages: their letters live at other bytes.
  for (const Case c : {Case{1252, true}, Case{65001, true}, Case{1251, true}, Case{932, true},
                       Case{500, false}, Case{1252, true}, Case{500, false}, Case{37, false}})
    EXPECT_EQ(nx::codepage::keepsAscii(c.codePage), c.keeps) << c.codePage;
}

TEST_F(MachineTest, AsciiCheckOfTheAnsiPageFollowsTheMachine) {
  // CP_THREAD_ACP and CP_ACP follow the profile's ansiCodePage at the time of the call, so writing
  // 500 and then 1252 flips the answer each time.
  EXPECT_TRUE(nx::codepage::keepsAscii(CP_THREAD_ACP));
  auto p = nx::machine::profile();
  p.ansiCodePage = 500;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  EXPECT_FALSE(nx::codepage::keepsAscii(CP_THREAD_ACP));
  EXPECT_FALSE(nx::codepage::keepsAscii(CP_ACP));
  p.ansiCodePage = 1252;
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  EXPECT_TRUE(nx::codepage::keepsAscii(CP_ACP));
}

TEST(CodePages, PagesBelowOneHundredConvert) {
  // EBCDIC 037 keeps 'A' at 0xC1; its name has a leading zero in iconv's list.
  char16_t wide[2] = {};
  EXPECT_EQ(MultiByteToWideChar(37, 0, "\xC1", 1, wide, 2), 1);
  EXPECT_EQ(wide[0], u'A');
  char narrow[2] = {};
  EXPECT_EQ(WideCharToMultiByte(37, 0, u"A", 1, narrow, 2, nullptr, nullptr), 1);
  EXPECT_EQ(narrow[0], '\xC1');
}
