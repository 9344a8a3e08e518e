// GrantEveryoneAccess: a full-control entry for Everyone, inherited by subkeys, on the key
// and (on request) on every key below it.
#include <gtest/gtest.h>

#include <vector>

#include "RegKey.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "nxwin/security.h"

namespace {

// Whether the key's access list holds an entry that gives Everyone full control.
bool everyoneHasFullControl(const char16_t* path) {
  // Read access is enough to fetch the key's security descriptor.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // Called with no buffer, this only reports the descriptor's size; its status is ignored.
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  // One spare byte keeps the buffer non-empty even if size came back zero.
  std::vector<BYTE> descriptor(size + 1);
  const LSTATUS rc = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // A missing or null access list holds no entries, so it counts as no grant.
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present || !dacl)
    return false;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  // Builds the well-known Everyone SID for comparison; it is freed after the loop.
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  bool found = false;
  // The loop stops at the first matching entry.
  for (DWORD i = 0; i < dacl->AceCount && !found; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) break;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // Only allow entries count; every other entry type is skipped.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The entry must pass down to both subkeys and objects, so both inherit flags are required.
    const bool inherits = (allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                          (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    // Full control means either the GENERIC_ALL bit or every bit of KEY_ALL_ACCESS.
    const bool full = (allowed->Mask & GENERIC_ALL) != 0 || (allowed->Mask & KEY_ALL_ACCESS) == KEY_ALL_ACCESS;
    // The SID begins at SidStart inside the entry.
    found = inherits && full && EqualSid(const_cast<DWORD*>(&allowed->SidStart), everyone);
  }
  FreeSid(everyone);
  return found;
}

void createTree() {
  // The two leaf paths also create A, giving Shared, A, A\B and C.
  for (const char16_t* path : {u"SOFTWARE\\Norvex\\Shared\\A\\B", u"SOFTWARE\\Norvex\\Shared\\C"}) {
    Granite::CRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, path, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS),
              ERROR_SUCCESS);
  }
}

}  // namespace

TEST(RegKeySecurity, GrantsEveryoneOnTheKeyOnly) {
  nx::test::TempMachine machine;
  createTree();
  Granite::CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Shared", KEY_ALL_ACCESS), ERROR_SUCCESS);
  // The new tree must start without the entry, or the later checks would prove nothing.
  ASSERT_FALSE(everyoneHasFullControl(u"SOFTWARE\\Norvex\\Shared"));
  EXPECT_EQ(key.GrantEveryoneAccess(false), ERROR_SUCCESS);
  EXPECT_TRUE(everyoneHasFullControl(u"SOFTWARE\\Norvex\\Shared"));
  // Without recursion the subkey's own list gains no matching entry.
  EXPECT_FALSE(everyoneHasFullControl(u"SOFTWARE\\Norvex\\Shared\\A"));
  // Granting twice leaves one sound list.
  EXPECT_EQ(key.GrantEveryoneAccess(false), ERROR_SUCCESS);
  // A second grant still succeeds, and the matching entry is still found.
  EXPECT_TRUE(everyoneHasFullControl(u"SOFTWARE\\Norvex\\Shared"));
}

TEST(RegKeySecurity, RecursionReachesEverySubkey) {
  nx::test::TempMachine machine;
  createTree();
  Granite::CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Shared", KEY_ALL_ACCESS), ERROR_SUCCESS);
  EXPECT_EQ(key.GrantEveryoneAccess(true), ERROR_SUCCESS);
  for (const char16_t* path : {u"SOFTWARE\\Norvex\\Shared", u"SOFTWARE\\Norvex\\Shared\\A",
                               u"SOFTWARE\\Norvex\\Shared\\A\\B", u"SOFTWARE\\Norvex\\Shared\\C"})
    EXPECT_TRUE(everyoneHasFullControl(path));
  // The key's parent is left untouched.
  EXPECT_FALSE(everyoneHasFullControl(u"SOFTWARE\\Norvex"));
}

TEST(RegKeySecurity, NothingToDoOutsideTheNtFamily) {
  // On the win98 system the grant reports success but writes no entry.
  nx::test::TempMachine machine("win98");
  createTree();
  Granite::CRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Shared", KEY_ALL_ACCESS), ERROR_SUCCESS);
  EXPECT_EQ(key.GrantEveryoneAccess(true), ERROR_SUCCESS);
  EXPECT_FALSE(everyoneHasFullControl(u"SOFTWARE\\Norvex\\Shared"));
}
