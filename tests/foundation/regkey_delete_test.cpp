// RecurseDeleteKey and DeleteSubKey, including systems whose advapi32 lacks RegDeleteKeyExW.
#include <gtest/gtest.h>

#include <string>

#include "RegKey.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace {

// Opens the path under HKEY_LOCAL_MACHINE for reading in the given view, where 0 leaves the
// default view, and closes it at once. Any failure to open counts as absent, not only a missing
// key.
bool keyExists(const char16_t* path, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Creates the key and any missing parents, then writes a DWORD named v, so every key in the tree
// holds a value. An ASSERT failure here returns only from this helper.
void createKey(const char16_t* path, REGSAM view = 0) {
  Granite::CRegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, path, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view),
            ERROR_SUCCESS);
  ASSERT_EQ(key.SetDWORDValue(u"v", 1), ERROR_SUCCESS);
}

// The lookup of RegDeleteKeyExW is cached per process; each machine here is a new system.
class RegKeyDeleteTest : public ::testing::TestWithParam<const char*> {
 protected:
  // machine_ is built before the body runs, so the cached lookup is cleared with the parameter's
  // system already in place. The destructor clears it again so no later test reuses this system's
  // answer.
  RegKeyDeleteTest() : machine_(GetParam()) { Granite::internal::ResetRegDeleteKeyExLookup(); }
  ~RegKeyDeleteTest() override { Granite::internal::ResetRegDeleteKeyExLookup(); }
  nx::test::TempMachine machine_;
};

}  // namespace

TEST_P(RegKeyDeleteTest, RecurseDeleteRemovesTheWholeTree) {
  for (const char16_t* path :
       {u"SOFTWARE\\Norvex\\ZHQ\\Scheduler\\nxocrollback\\a\\b\\c", u"SOFTWARE\\Norvex\\ZHQ\\Scheduler\\nxocrollback\\a\\d",
        u"SOFTWARE\\Norvex\\ZHQ\\Scheduler\\nxocrollback\\e", u"SOFTWARE\\Norvex\\ZHQ\\Scheduler\\other"})
    createKey(path);
  Granite::CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ\\Scheduler", KEY_ALL_ACCESS), ERROR_SUCCESS);
  // Removes the subtree under nxocrollback three levels deep, values included, while its sibling
  // other survives.
  EXPECT_EQ(key.RecurseDeleteKey(u"nxocrollback"), ERROR_SUCCESS);
  EXPECT_FALSE(keyExists(u"SOFTWARE\\Norvex\\ZHQ\\Scheduler\\nxocrollback"));
  EXPECT_TRUE(keyExists(u"SOFTWARE\\Norvex\\ZHQ\\Scheduler\\other"));
  // With the tree gone, a second call reports ERROR_FILE_NOT_FOUND rather than success.
  EXPECT_EQ(key.RecurseDeleteKey(u"nxocrollback"), ERROR_FILE_NOT_FOUND);
}

TEST_P(RegKeyDeleteTest, DeleteSubKeyWorksInTheKeysView) {
  // The same name is created separately in the 32-bit and the 64-bit view.
  createKey(u"SOFTWARE\\Norvex\\Both", KEY_WOW64_32KEY);
  createKey(u"SOFTWARE\\Norvex\\Both", KEY_WOW64_64KEY);
  Granite::CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex", KEY_ALL_ACCESS | KEY_WOW64_32KEY),
            ERROR_SUCCESS);
  // The key was opened in the 32-bit view, so on both systems the delete must stay in that view.
  EXPECT_EQ(key.DeleteSubKey(u"Both"), ERROR_SUCCESS);
  EXPECT_FALSE(keyExists(u"SOFTWARE\\Norvex\\Both", KEY_WOW64_32KEY));
  EXPECT_TRUE(keyExists(u"SOFTWARE\\Norvex\\Both", KEY_WOW64_64KEY));
  // A key with subkeys is not deleted by DeleteSubKey.
  createKey(u"SOFTWARE\\Norvex\\Parent\\Child");
  // Reopening replaces the handle and drops the 32-bit view flag.
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex", KEY_ALL_ACCESS), ERROR_SUCCESS);
  // Only a failure is required, not a particular code, and the child must still be present
  // afterwards.
  EXPECT_NE(key.DeleteSubKey(u"Parent"), ERROR_SUCCESS);
  EXPECT_TRUE(keyExists(u"SOFTWARE\\Norvex\\Parent\\Child"));
}

// Windows 10 has RegDeleteKeyExW; XP (32-bit) does not and falls back to RegDeleteKeyW.
INSTANTIATE_TEST_SUITE_P(Systems, RegKeyDeleteTest, ::testing::Values("win10", "xpsp3"));
