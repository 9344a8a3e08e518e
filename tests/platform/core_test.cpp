#include <gtest/gtest.h>

#include <fstream>

#include "TempMachine.h"
#include "nxwin/codepage.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/machine_setup.h"

using nx::test::MachineTest;

TEST_F(MachineTest, WindowsPathsMapOntoDriveCIgnoringCase) {
  std::filesystem::create_directories(machine_.driveC() / "ProgramData" / "Norvex");
  const auto p = nx::machine::hostPath(u"c:\\PROGRAMDATA\\norvex\\NXLOGS\\a.log");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, machine_.driveC() / "ProgramData" / "Norvex" / "NXLOGS" / "a.log");
  EXPECT_EQ(nx::machine::hostPath(u"Z:\\usr\\bin"), std::filesystem::path("/usr/bin"));
  EXPECT_FALSE(nx::machine::hostPath(u"D:\\x"));
  EXPECT_FALSE(nx::machine::hostPath(u"relative\\x"));
  EXPECT_EQ(nx::machine::windowsPath(machine_.driveC() / "Windows" / "System32"),
            u"C:\\Windows\\System32");
  EXPECT_EQ(nx::machine::windowsPath("/usr/bin/env"), u"Z:\\usr\\bin\\env");
}

TEST_F(MachineTest, InitRefusesForeignDirectoriesAndLeavesMachinesAlone) {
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
  ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  EXPECT_EQ(nx::machine::profile().ansiCodePage, 1251u);
  EXPECT_EQ(GetACP(), 1251u);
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
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  char out[8] = {};
  BOOL usedDefault = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9\u4E2D", -1, out, 8, nullptr, &usedDefault), 3);
  EXPECT_STREQ(out, "\xE9?");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 3, nullptr, 0, nullptr, nullptr), 3);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, 3, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(MachineTest, Utf8ConvertsBothWaysAndFlagsInvalidInput) {
  char16_t wide[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9\xF0\x9F\x98\x80", 6, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"\u00E9\U0001F600");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3", 1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", 1, out, 8, nullptr, nullptr), 2);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, out, 8, nullptr, nullptr), 0);
}
