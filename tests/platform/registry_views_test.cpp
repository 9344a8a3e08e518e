// The 32-bit and 64-bit registry views.
#include <gtest/gtest.h>

#include <string>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

using nx::test::MachineTest;

namespace {

// Creates or opens path under root in the given view, sets its DWORD "v", and returns the first
// failing status; the key is closed whether the set succeeds or not.
LSTATUS writeDword(HKEY root, const char16_t* path, REGSAM view, DWORD value) {
  HKEY k = nullptr;
  LSTATUS rc = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k,
                               nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(k);
  return rc;
}

// The value "v" of a key, or the error code of the attempt.
long long readDword(HKEY root, const char16_t* path, REGSAM view = 0) {
  HKEY k = nullptr;
  // The view flag travels in the access mask; 0 leaves the view to root.
  LSTATUS rc = RegOpenKeyExW(root, path, 0, KEY_READ | view, &k);
  // Errors come back negated so they cannot be mistaken for a stored DWORD, which is never
  // negative as a long long; a missing key gives -2.
  if (rc != ERROR_SUCCESS) return -rc;
  DWORD v = 0, size = 4;
  rc = RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? v : -rc;
}

// What readDword returns when the key or its "v" value is absent.
constexpr long long kMissing = -static_cast<long long>(ERROR_FILE_NOT_FOUND);

}  // namespace

// A key written through the 32-bit view exists only under SOFTWARE\WOW6432Node; default and 64-bit
// reads miss it until a separate 64-bit copy is written.
TEST_F(MachineTest, The32BitViewLivesUnderWow6432Node) {
  ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", KEY_WOW64_32KEY, 32),
            ERROR_SUCCESS);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ"), kMissing);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", KEY_WOW64_64KEY), kMissing);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Norvex\\ZHQ"), 32);
  // The redirect still applies when "Software" is spelled in other case.
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"Software\\Norvex\\ZHQ", KEY_WOW64_32KEY), 32);
  // Naming WOW6432Node in the 32-bit view does not redirect twice.
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Norvex\\ZHQ", KEY_WOW64_32KEY),
            32);

  ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", KEY_WOW64_64KEY, 64),
            ERROR_SUCCESS);
  // Without a view flag the read goes to the 64-bit key, not the 32-bit one written first.
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ"), 64);  // no flag: 64-bit
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", KEY_WOW64_32KEY), 32);
  // Both flags: the 32-bit one wins.
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ",
                      KEY_WOW64_32KEY | KEY_WOW64_64KEY),
            32);
}

// A 32-bit write through HKCR lands under Classes\WOW6432Node, which three different paths then
// reach.
TEST_F(MachineTest, ClassesRedirectUnderTheClassesKey) {
  ASSERT_EQ(writeDword(HKEY_CLASSES_ROOT, u"CLSID\\{X}", KEY_WOW64_32KEY, 1), ERROR_SUCCESS);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\WOW6432Node\\CLSID\\{X}"), 1);
  // A plain HKCR read uses the 64-bit view and so misses the 32-bit key.
  EXPECT_EQ(readDword(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), kMissing);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{X}", KEY_WOW64_32KEY), 1);
  // SOFTWARE\WOW6432Node\Classes is the same place.
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Classes\\CLSID\\{X}"), 1);
}

// SYSTEM under HKLM and Software under HKCU are not redirected: a 32-bit write reads back without
// any flag.
TEST_F(MachineTest, KeysOutsideSoftwareAreShared) {
  ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, u"SYSTEM\\Shared", KEY_WOW64_32KEY, 7), ERROR_SUCCESS);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SYSTEM\\Shared"), 7);
  ASSERT_EQ(writeDword(HKEY_CURRENT_USER, u"Software\\Shared", KEY_WOW64_32KEY, 8),
            ERROR_SUCCESS);
  EXPECT_EQ(readDword(HKEY_CURRENT_USER, u"Software\\Shared"), 8);
}

// A handle opened with a view flag passes that view to paths opened relative to it, unless the
// later call names a view itself.
TEST_F(MachineTest, HandlesRememberTheirView) {
  ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex", KEY_WOW64_32KEY, 32),
            ERROR_SUCCESS);
  ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex", 0, 64), ERROR_SUCCESS);
  HKEY machine32 = nullptr;
  // The empty path opens HKLM itself, now tied to the 32-bit view.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_READ | KEY_WOW64_32KEY, &machine32),
            ERROR_SUCCESS);
  EXPECT_EQ(readDword(machine32, u"SOFTWARE\\Norvex"), 32);
  // An explicit 64-bit flag on the relative open overrides the handle's view.
  EXPECT_EQ(readDword(machine32, u"SOFTWARE\\Norvex", KEY_WOW64_64KEY), 64);
  RegCloseKey(machine32);

  HKEY software32 = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                          &software32),
            ERROR_SUCCESS);
  EXPECT_EQ(readDword(software32, u"Norvex"), 32);
  // Subkeys created through it land in the 32-bit view as well.
  ASSERT_EQ(writeDword(software32, u"Created\\Below", 0, 5), ERROR_SUCCESS);
  // writeDword passed view 0, so the new keys took the handle's 32-bit view and appear only under
  // WOW6432Node.
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Created\\Below"), 5);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Created\\Below"), kMissing);
  RegCloseKey(software32);
}

// RegDeleteKeyExW removes the key only from the view its sam names, leaving the other view's key
// in place.
TEST_F(MachineTest, DeleteKeyExPicksTheViewBySam) {
  ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both", KEY_WOW64_32KEY, 32), ERROR_SUCCESS);
  ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both", 0, 64), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both", KEY_WOW64_32KEY, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both", KEY_WOW64_32KEY), kMissing);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both"), 64);
  // A second 32-bit delete finds nothing, so it does not fall through to the 64-bit key.
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both", KEY_WOW64_32KEY, 0),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both", KEY_WOW64_64KEY, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Both"), kMissing);
}
