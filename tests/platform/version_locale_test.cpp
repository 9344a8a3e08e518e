// LCIDToLocaleName and the export table of old profiles.
#include <gtest/gtest.h>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/locale.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"

namespace {

std::u16string nameOf(LCID lcid, DWORD flags = 0) {
  char16_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
  const int n = LCIDToLocaleName(lcid, buffer, LOCALE_NAME_MAX_LENGTH, flags);
  if (n == 0) return u"<none>";
  EXPECT_EQ(static_cast<std::size_t>(n), std::char_traits<char16_t>::length(buffer) + 1);
  return buffer;
}

using nx::test::MachineTest;

// The LCIDs are decimal; each must map to the exact name, including names with a script or sort
// suffix.
TEST_F(MachineTest, LocaleNamesAsWindowsGivesThem) {
  const struct {
    LCID lcid;
    const char16_t* name;
  } cases[] = {
      {1033, u"en-US"},  {2052, u"zh-CN"},  {3082, u"es-ES"},      {1044, u"nb-NO"},
      {1041, u"ja-JP"},  {1031, u"de-DE"},  {1036, u"fr-FR"},      {2057, u"en-GB"},
      {5129, u"en-NZ"},  {3081, u"en-AU"},  {1034, u"es-ES_tradnl"}, {4105, u"en-CA"},
      {3084, u"fr-CA"},  {1040, u"it-IT"},  {2058, u"es-MX"},      {1046, u"pt-BR"},
      {1028, u"zh-TW"},  {1043, u"nl-NL"},  {2070, u"pt-PT"},      {1030, u"da-DK"},
      {1053, u"sv-SE"},  {1045, u"pl-PL"},  {1029, u"cs-CZ"},      {1042, u"ko-KR"},
      {1035, u"fi-FI"},  {1055, u"tr-TR"},  {1032, u"el-GR"},      {1049, u"ru-RU"},
      {1051, u"sk-SK"},  {1038, u"hu-HU"},  {14337, u"ar-AE"},     {1037, u"he-IL"},
      {1050, u"hr-HR"},  {9242, u"sr-Latn-RS"}, {16393, u"en-IN"}, {13321, u"en-PH"},
      {17417, u"en-MY"}, {18441, u"en-SG"}, {11274, u"es-AR"},     {13322, u"es-CL"},
      {10250, u"es-PE"}, {9226, u"es-CO"},  {3076, u"zh-HK"},      {2055, u"de-CH"},
      {4108, u"fr-CH"},  {1068, u"az-Latn-AZ"}, {9225, u"en-029"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lcid);
    EXPECT_EQ(nameOf(c.lcid), c.name);
  }
}

TEST_F(MachineTest, LocaleNameSpecialIdsAndFailures) {
  // The default LCIDs name the machine's UI locale; the invariant locale has the empty name.
  EXPECT_EQ(nameOf(LOCALE_USER_DEFAULT), u"en-US");
  EXPECT_EQ(nameOf(LOCALE_SYSTEM_DEFAULT), u"en-US");
  EXPECT_EQ(nameOf(LOCALE_INVARIANT), u"");
  // Neutral locales need the flag.
  EXPECT_EQ(nameOf(0x0009), u"<none>");
  // The failing call sets ERROR_INVALID_PARAMETER as the last error.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(nameOf(0x0009, LOCALE_ALLOW_NEUTRAL_NAMES), u"en");
  EXPECT_EQ(nameOf(0x0004, LOCALE_ALLOW_NEUTRAL_NAMES), u"zh-Hans");
  // The flag leaves the names of specific locales unchanged.
  EXPECT_EQ(nameOf(0x0409, LOCALE_ALLOW_NEUTRAL_NAMES), u"en-US");

  for (LCID unnamed : {0x0001u, 0x0439Fu, 0x12345u, 0xFFFFFFFFu, 0x10407u}) {
    SCOPED_TRACE(unnamed);
    // Clearing the last error first shows that each failure sets it itself.
    SetLastError(0);
    EXPECT_EQ(nameOf(unnamed), u"<none>");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }

  char16_t small[5] = {u'x', u'x', u'x', u'x', u'x'};
  // A null buffer with size 0 returns the count needed: 5 characters plus the terminator.
  EXPECT_EQ(LCIDToLocaleName(1033, nullptr, 0, 0), 6);  // size query
  // 5 characters are one short of the 6 needed.
  EXPECT_EQ(LCIDToLocaleName(1033, small, 5, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Flag value 1 is refused with ERROR_INVALID_FLAGS even though the buffer is also short.
  EXPECT_EQ(LCIDToLocaleName(1033, small, 5, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // A nonzero size with a null buffer is refused.
  EXPECT_EQ(LCIDToLocaleName(1033, nullptr, 10, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LocaleProfiles, UserDefaultNamesTheProfilesUiLocale) {
  // A default TempMachine starts with the en-US UI locale; writing the profile changes what
  // LOCALE_USER_DEFAULT names on the next call.
  nx::test::TempMachine machine;
  auto p = nx::machine::profile();
  EXPECT_EQ(nameOf(LOCALE_USER_DEFAULT), u"en-US");
  p.uiLocale = 1041;
  ASSERT_TRUE(nx::machine::writeProfile(machine.root(), p));
  EXPECT_EQ(nameOf(LOCALE_USER_DEFAULT), u"ja-JP");
}

// Through the module table, as the tool looks it up: present from Vista on.
TEST(LocaleProfiles, LocaleNameExportFollowsTheProfile) {
  const struct {
    const char* profile;
    bool present;
  } cases[] = {{"win10", true}, {"win7sp1", true}, {"vistasp2", true}, {"xpsp3", false}};
  // Each case builds its own machine from the named profile, so the module table seen by
  // GetProcAddress is that profile's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    nx::test::TempMachine machine(c.profile);
    const HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    SetLastError(0);
    const FARPROC proc = GetProcAddress(kernel, "LCIDToLocaleName");
    if (c.present) {
      ASSERT_NE(proc, nullptr);
      char16_t name[LOCALE_NAME_MAX_LENGTH] = {};
      // 2052 gives "zh-CN", 5 characters plus the terminator.
      EXPECT_EQ(procAs<decltype(&LCIDToLocaleName)>(proc)(2052, name, LOCALE_NAME_MAX_LENGTH, 0), 6);
      EXPECT_EQ(std::u16string(name), u"zh-CN");
    } else {
      EXPECT_EQ(proc, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    FreeLibrary(kernel);
  }
}

}  // namespace
