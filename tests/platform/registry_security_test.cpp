// Key security: descriptors in their Windows layouts, SetEntriesInAclW's merge rules,
// RegGet/SetKeySecurity round trips and inheritance by new keys.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "nxwin/security.h"

using nx::test::MachineTest;

namespace {

// Owns a SID built by AllocateAndInitializeSid and released with FreeSid on destruction. The
// sub-authorities are copied into eight zeroed slots because that call always takes eight values
// and uses only the first count of them.
struct Sid {
  PSID p = nullptr;
  Sid(SID_IDENTIFIER_AUTHORITY auth, std::initializer_list<DWORD> subs) {
    DWORD s[8] = {};
    std::copy(subs.begin(), subs.end(), s);
    EXPECT_TRUE(AllocateAndInitializeSid(&auth, static_cast<BYTE>(subs.size()), s[0], s[1], s[2],
                                         s[3], s[4], s[5], s[6], s[7], &p));
  }
  ~Sid() { FreeSid(p); }
};

// Everyone has one sub-authority. A SID is 8 fixed bytes plus 4 per sub-authority, so this one is
// 12 bytes.
Sid everyone() { return Sid(SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}); }
// The builtin Users group has two sub-authorities, so its SID is 8 + 2 * 4 = 16 bytes.
Sid users() {
  return Sid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
}

// Builds an entry that names its trustee by SID. ptstrName only borrows the SID, so the Sid passed
// in must outlive every call that reads the entry.
EXPLICIT_ACCESS_W entry(PSID sid, DWORD rights, ACCESS_MODE mode, DWORD inheritance) {
  EXPLICIT_ACCESS_W e{};
  e.grfAccessPermissions = rights;
  e.grfAccessMode = mode;
  e.grfInheritance = inheritance;
  e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  e.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  e.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  return e;
}

// A flat copy of one ACE's type, flags and mask. sid points into the ACL itself and is valid only
// while that ACL's memory is.
struct AceView {
  BYTE type, flags;
  ACCESS_MASK mask;
  PSID sid;
};

// Lists the ACEs in stored order, and a null ACL yields an empty list. Allowed and denied ACEs
// share the header, mask and SID layout, so reading every ACE as ACCESS_ALLOWED_ACE gives the
// right fields for both.
std::vector<AceView> aces(PACL acl) {
  std::vector<AceView> out;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* raw = nullptr;
    EXPECT_TRUE(GetAce(acl, i, &raw));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    out.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, &ace->SidStart});
  }
  return out;
}

// The DACL of a key as RegGetKeySecurity reports it.
std::vector<BYTE> keySecurity(HKEY key) {
  // Checks the size protocol step by step. A null buffer reports the needed size. A buffer one
  // byte short still fails and reports the full size again. Only the exact size succeeds.
  DWORD size = 0;
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size),
            ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> sd(size);
  DWORD small = size - 1;
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, sd.data(), &small),
            ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small, size);
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, sd.data(), &size), ERROR_SUCCESS);
  return sd;
}

// The returned ACL points into sd itself, so it stays valid only while that vector lives and is
// not resized. A descriptor without a DACL is reported as a test failure.
PACL daclOf(std::vector<BYTE>& sd) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  return dacl;
}

// KEY_ALL_ACCESS includes READ_CONTROL and WRITE_DAC, so the handle can both read and replace the
// key's security.
HKEY createKey(const char16_t* path) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  return k;
}

}  // namespace

TEST(SecurityLayout, SidsAndAclsUseTheWindowsBinaryLayout) {
  const Sid world = everyone();
  ASSERT_EQ(GetLengthSid(world.p), 12u);
  const BYTE expected[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // S-1-1-0
  EXPECT_EQ(std::memcmp(world.p, expected, 12), 0);
  const Sid again = everyone();
  const Sid other = users();
  // EqualSid compares contents, so two separately allocated copies of Everyone match.
  EXPECT_TRUE(EqualSid(world.p, again.p));
  EXPECT_FALSE(EqualSid(world.p, other.p));
  EXPECT_EQ(GetLengthSid(other.p), 16u);

  // alignas(4) is used because ACL and ACE fields are read as DWORDs. The 64 bytes are sized so a
  // third ACE cannot fit: the 8-byte header, plus the first ACE (8 + 12 = 20), plus the denied ACE
  // (8 + 16 = 24), makes 52. The remaining 12 bytes are fewer than the 24 a third ACE for Users
  // needs.
  alignas(4) BYTE buffer[64];
  auto* acl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, KEY_READ, world.p));
  ASSERT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, KEY_SET_VALUE, other.p));
  EXPECT_EQ(acl->AceCount, 2);
  // Header 8 bytes, then type, flags, size (8 + SID), mask, SID.
  const BYTE firstAce[8] = {ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, 20, 0, 0x19, 0, 2, 0};
  // The first ACE starts right after the 8-byte ACL header. Its SID follows the ACE's own 8 fixed
  // bytes at offset 16 and ends at 28, where the second ACE begins.
  EXPECT_EQ(std::memcmp(buffer + 8, firstAce, 8), 0);
  EXPECT_EQ(std::memcmp(buffer + 16, expected, 12), 0);
  EXPECT_EQ(buffer[28], ACCESS_DENIED_ACE_TYPE);
  // No room for a third.
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, other.p));
  // The failed add sets the last error and must still leave a valid ACL behind.
  EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
  EXPECT_TRUE(IsValidAcl(acl));
}

TEST(SecurityLayout, SetEntriesInAclMergesInCanonicalOrder) {
  const Sid world = everyone();
  const Sid user = users();
  struct Case {
    const char* what;
    std::vector<EXPLICIT_ACCESS_W> first;  // builds the old list
    EXPLICIT_ACCESS_W second;
    std::vector<std::pair<BYTE, ACCESS_MASK>> expected;  // (type, mask) in order
  };
  // Canonical order puts denials first, so in the second case the user's denial lands ahead of the
  // world's older grant. In the third case the user's grant stays, both world entries are dropped,
  // and the new world grant comes after the user's grant.
  const Case cases[] = {
      {"grant merges into the same trustee's grant",
       {entry(world.p, KEY_QUERY_VALUE, GRANT_ACCESS, NO_INHERITANCE)},
       entry(world.p, KEY_SET_VALUE, GRANT_ACCESS, NO_INHERITANCE),
       {{ACCESS_ALLOWED_ACE_TYPE, KEY_QUERY_VALUE | KEY_SET_VALUE}}},
      {"deny goes before grants",
       {entry(world.p, KEY_READ, GRANT_ACCESS, NO_INHERITANCE)},
       entry(user.p, KEY_SET_VALUE, DENY_ACCESS, NO_INHERITANCE),
       {{ACCESS_DENIED_ACE_TYPE, KEY_SET_VALUE}, {ACCESS_ALLOWED_ACE_TYPE, KEY_READ}}},
      {"set replaces the trustee's grants and denials",
       {entry(world.p, KEY_READ, GRANT_ACCESS, NO_INHERITANCE),
        entry(world.p, KEY_SET_VALUE, DENY_ACCESS, NO_INHERITANCE),
        entry(user.p, KEY_READ, GRANT_ACCESS, NO_INHERITANCE)},
       entry(world.p, GENERIC_ALL, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT),
       {{ACCESS_ALLOWED_ACE_TYPE, KEY_READ}, {ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL}}},
      {"revoke removes the trustee's grants",
       {entry(world.p, KEY_READ, GRANT_ACCESS, NO_INHERITANCE),
        entry(user.p, KEY_READ, GRANT_ACCESS, NO_INHERITANCE)},
       entry(world.p, 0, REVOKE_ACCESS, NO_INHERITANCE),
       {{ACCESS_ALLOWED_ACE_TYPE, KEY_READ}}},
  };
  // Each case builds the old ACL from first alone, with no existing ACL, then merges the single
  // second entry into it. The resulting ACEs are compared by type and mask in order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PACL old = nullptr;
    auto first = c.first;
    ASSERT_EQ(SetEntriesInAclW(static_cast<ULONG>(first.size()), first.data(), nullptr, &old),
              ERROR_SUCCESS);
    PACL merged = nullptr;
    auto second = c.second;
    ASSERT_EQ(SetEntriesInAclW(1, &second, old, &merged), ERROR_SUCCESS);
    const auto got = aces(merged);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, c.expected[i].first) << i;
      EXPECT_EQ(got[i].mask, c.expected[i].second) << i;
    }
    // Both ACLs were allocated by SetEntriesInAclW, and LocalFree returns null on success.
    EXPECT_EQ(LocalFree(old), nullptr);
    EXPECT_EQ(LocalFree(merged), nullptr);
  }
  // The name form is refused even though ptstrName holds a valid SID. A null list with a count of
  // one fails the same way.
  EXPLICIT_ACCESS_W byName = entry(world.p, KEY_READ, GRANT_ACCESS, 0);
  byName.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  PACL out = nullptr;
  EXPECT_EQ(SetEntriesInAclW(1, &byName, nullptr, &out), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetEntriesInAclW(1, nullptr, nullptr, &out), ERROR_INVALID_PARAMETER);
}

TEST_F(MachineTest, NewKeysCarryTheDefaultDescriptor) {
  HKEY k = createKey(u"SOFTWARE\\Secure");
  std::vector<BYTE> sd = keySecurity(k);
  // RegGetKeySecurity returns the descriptor in self-relative form, one contiguous block. That is
  // why it can be held in a byte vector and copied as bytes.
  EXPECT_TRUE(IsValidSecurityDescriptor(sd.data()));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd.data(), &control, &revision));
  EXPECT_TRUE(control & SE_SELF_RELATIVE);
  const auto list = aces(daclOf(sd));
  // The default DACL has three ACEs, with SYSTEM's full access first and Users' read access last.
  // The middle ACE is not checked here.
  ASSERT_EQ(list.size(), 3u);
  const Sid system(SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID});
  const Sid user = users();
  EXPECT_TRUE(EqualSid(list[0].sid, system.p));
  EXPECT_EQ(list[0].mask, KEY_ALL_ACCESS);
  EXPECT_TRUE(EqualSid(list[2].sid, user.p));
  EXPECT_EQ(list[2].mask, KEY_READ);
  // Only the parts asked for come back.
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted));
  EXPECT_EQ(owner, nullptr);
  // Asking for the owner as well makes the descriptor larger, so the size is fetched again rather
  // than reusing the DACL-only size.
  DWORD size = 0;
  EXPECT_EQ(RegGetKeySecurity(k, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              &size),
            ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> full(size);
  ASSERT_EQ(RegGetKeySecurity(k, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              full.data(), &size),
            ERROR_SUCCESS);
  ASSERT_TRUE(GetSecurityDescriptorOwner(full.data(), &owner, &defaulted));
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(GetLengthSid(owner), 16u);  // Administrators, S-1-5-32-544
  RegCloseKey(k);
}

TEST_F(MachineTest, GrantingEveryoneRoundTripsAndIsInherited) {
  HKEY k = createKey(u"SOFTWARE\\Granted");
  HKEY before = createKey(u"SOFTWARE\\Granted\\Before");
  // What the key classes' GrantEveryoneAccess does.
  std::vector<BYTE> current = keySecurity(k);
  // Reads the current DACL, merges one SET_ACCESS entry for Everyone into it, wraps the result in
  // an absolute descriptor and writes it back, in that order. Merging into the existing list keeps
  // the three default ACEs.
  const Sid world = everyone();
  EXPLICIT_ACCESS_W e =
      entry(world.p, GENERIC_ALL, SET_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
  PACL merged = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &e, daclOf(current), &merged), ERROR_SUCCESS);
  // An absolute descriptor holds only a pointer to merged, so merged must stay allocated until
  // RegSetKeySecurity returns. It is freed right after that call.
  SECURITY_DESCRIPTOR absolute;
  ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, merged, FALSE));
  ASSERT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &absolute), ERROR_SUCCESS);
  LocalFree(merged);

  std::vector<BYTE> after = keySecurity(k);
  auto list = aces(daclOf(after));
  // The list is the three defaults plus the new ACE, appended last.
  // SUB_CONTAINERS_AND_OBJECTS_INHERIT is stored as the container-inherit and object-inherit
  // flags.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(EqualSid(list[3].sid, world.p));
  EXPECT_EQ(list[3].mask, GENERIC_ALL);
  EXPECT_EQ(list[3].flags, CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE);

  // Keys created afterwards inherit; existing ones keep what they had.
  HKEY child = createKey(u"SOFTWARE\\Granted\\After\\Deeper");
  // After and Deeper are both created after the change, so Deeper inherits through After. The copy
  // carries INHERITED_ACE, and because it lacks INHERIT_ONLY_ACE it applies to Deeper itself.
  std::vector<BYTE> inherited = keySecurity(child);
  list = aces(daclOf(inherited));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(EqualSid(list[3].sid, world.p));
  EXPECT_TRUE(list[3].flags & INHERITED_ACE);
  EXPECT_FALSE(list[3].flags & INHERIT_ONLY_ACE);
  // Before existed when the DACL changed and still has only the three defaults, so existing
  // subkeys are not updated.
  std::vector<BYTE> old = keySecurity(before);
  EXPECT_EQ(aces(daclOf(old)).size(), 3u);

  // A self-relative descriptor is accepted as well.
  ASSERT_EQ(RegSetKeySecurity(before, DACL_SECURITY_INFORMATION, after.data()), ERROR_SUCCESS);
  // Writing after's bytes to Before gives back a byte-identical descriptor.
  std::vector<BYTE> copied = keySecurity(before);
  EXPECT_EQ(copied, after);
  RegCloseKey(child);
  RegCloseKey(before);
  RegCloseKey(k);
}

TEST_F(MachineTest, KeySecurityChecksRightsAndArguments) {
  // full has every right, while writeOnly opens the same key with KEY_WRITE alone.
  HKEY full = createKey(u"SOFTWARE\\Guarded");
  HKEY writeOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Guarded", 0, KEY_WRITE, &writeOnly),
            ERROR_SUCCESS);
  std::vector<BYTE> sd = keySecurity(full);
  EXPECT_EQ(RegSetKeySecurity(writeOnly, DACL_SECURITY_INFORMATION, sd.data()),
            ERROR_ACCESS_DENIED);  // KEY_WRITE lacks WRITE_DAC
  EXPECT_EQ(RegSetKeySecurity(full, DACL_SECURITY_INFORMATION, nullptr), ERROR_INVALID_PARAMETER);
  // The buffer has the size of a real descriptor but every byte is 0xAB, so the refusal must come
  // from the content rather than from the length.
  std::vector<BYTE> garbage(sd.size(), 0xAB);
  EXPECT_EQ(RegSetKeySecurity(full, DACL_SECURITY_INFORMATION, garbage.data()),
            ERROR_INVALID_SECURITY_DESCR);
  DWORD size = 0;
  // A null size pointer is refused even when the buffer is null too.
  EXPECT_EQ(RegGetKeySecurity(full, DACL_SECURITY_INFORMATION, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  // This handle value was never returned by any open.
  const HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x4444));
  EXPECT_EQ(RegGetKeySecurity(bogus, DACL_SECURITY_INFORMATION, nullptr, &size),
            ERROR_INVALID_HANDLE);
  RegCloseKey(writeOnly);
  RegCloseKey(full);
}
