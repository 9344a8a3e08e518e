// Keys: create/open, names, path syntax, deletion rules, enumeration, access rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegistryTestKeys.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

using nx::test::Key;
using nx::test::MachineTest;
using nx::test::subkeys;

namespace {

// Creates or opens path under root with no class, no options and default security, and stores the
// handle through the Key's out() slot; disposition is optional.
LSTATUS create(HKEY root, const char16_t* path, Key* key, DWORD* disposition = nullptr,
               REGSAM sam = KEY_ALL_ACCESS) {
  return RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, key->out(), disposition);
}

LSTATUS setDword(HKEY key, const char16_t* name, DWORD value) {
  // A DWORD value is written as its 4 raw bytes.
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

ULONGLONG lastWrite(HKEY key) {
  FILETIME ft{};
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, &ft),
            ERROR_SUCCESS);
  // Joining the two 32-bit halves gives one 64-bit count, so later times can be compared with
  // plain greater-than.
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

TEST_F(MachineTest, CreateMakesMissingParentsAndReportsTheDisposition) {
  Key created, again, parent;
  DWORD disposition = 0;
  // The parents Norvex and ZHQ do not exist yet, and one call creates the whole chain.
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Norvex\\ZHQ\\OEM", &created, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // Different case and a trailing backslash still name the same key, so this call opens it.
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvex\\zhq\\oem\\", &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // The newly created parent can be opened on its own.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\NORVEX", 0, KEY_READ, parent.out()),
            ERROR_SUCCESS);
  // Both handles reach the same key.
  ASSERT_EQ(setDword(created.h, u"n", 7), ERROR_SUCCESS);
  // Value names also match without case: "n" written through one handle is read back as "N"
  // through the other.
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(again.h, u"N", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);
}

TEST_F(MachineTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  Key k, opened;
  // The non-ASCII letters in the name also match across upper and lower case.
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Mixed\\\u00C4bc\u0436", &k), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\MIXED\\\u00E4BC\u0416", 0, KEY_READ,
                          opened.out()),
            ERROR_SUCCESS);
  Key mixed;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\mixed", 0, KEY_READ, mixed.out()),
            ERROR_SUCCESS);
  // Enumeration returns the spelling used when the key was created.
  EXPECT_EQ(subkeys(mixed.h), std::vector<std::u16string>{u"\u00C4bc\u0436"});
  // Creating it again with another spelling keeps the first one.
  Key again;
  ASSERT_EQ(create(mixed.h, u"\u00E4BC\u0416", &again), ERROR_SUCCESS);
  EXPECT_EQ(subkeys(mixed.h), std::vector<std::u16string>{u"\u00C4bc\u0436"});
}

TEST_F(MachineTest, SubkeyPathSyntax) {
  Key base;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Syntax", &base), ERROR_SUCCESS);
  // The 255-character name is accepted and the 256-character one is refused with
  // ERROR_INVALID_PARAMETER, so 255 is the longest subkey name here.
  const std::u16string tooLong(256, u'x');
  const std::u16string longest(255, u'x');
  struct Case {
    const char16_t* path;
    LSTATUS create;
    LSTATUS openAfter;
  };
  // A leading separator, or an empty segment between two separators, makes a bad path, while
  // trailing separators are ignored; the empty path names the base key itself.
  const Case cases[] = {
      {u"\\Leading", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
      {u"a\\\\b", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
      {u"Trailing\\", ERROR_SUCCESS, ERROR_SUCCESS},
      {u"Trailing\\\\\\", ERROR_SUCCESS, ERROR_SUCCESS},
      {u"\\", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
      {tooLong.c_str(), ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
      {longest.c_str(), ERROR_SUCCESS, ERROR_SUCCESS},
      {u"", ERROR_SUCCESS, ERROR_SUCCESS},  // the key itself
  };
  for (const auto& c : cases) {
    // Each char16_t is narrowed to a char, which works for these ASCII-only paths.
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    Key created, opened;
    EXPECT_EQ(create(base.h, c.path, &created), c.create);
    EXPECT_EQ(RegOpenKeyExW(base.h, c.path, 0, KEY_READ, opened.out()), c.openAfter);
    if (c.openAfter != ERROR_SUCCESS) {
      // A failed open leaves the output handle null.
      EXPECT_EQ(opened.h, nullptr);
    }
  }
  Key self;
  // A null subkey opens another handle to the base key itself: a value set through it is read back
  // through base.
  ASSERT_EQ(RegOpenKeyExW(base.h, nullptr, 0, KEY_ALL_ACCESS, self.out()), ERROR_SUCCESS);
  ASSERT_EQ(setDword(self.h, u"x", 1), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(base.h, u"x", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  Key none;
  // Create, unlike open, refuses a null subkey.
  EXPECT_EQ(RegCreateKeyExW(base.h, nullptr, 0, nullptr, 0, KEY_READ, nullptr, none.out(),
                            nullptr),
            ERROR_INVALID_PARAMETER);
}

// Trailing separators open the key they follow, never an unnamed subkey below it: a value
// written through "Parent\\" lands on Parent itself.
TEST_F(MachineTest, TrailingSeparatorsOpenTheKeyItself) {
  // Both one and two trailing separators are tried.
  for (const char16_t* path : {u"SOFTWARE\\Trail\\", u"SOFTWARE\\Trail\\\\"}) {
    Key created;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path, &created), ERROR_SUCCESS);
    ASSERT_EQ(setDword(created.h, u"v", 7), ERROR_SUCCESS);
    Key plain;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Trail", 0, KEY_READ, plain.out()),
              ERROR_SUCCESS);
    // No unnamed subkey was made, and the value was written on Trail itself.
    EXPECT_TRUE(subkeys(plain.h).empty());
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(plain.h, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
  }
}

TEST_F(MachineTest, MissingKeysAndBadHandles) {
  Key k;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nope", 0, KEY_READ, k.out()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k.h, nullptr);
  // A made-up handle value that the registry never returned.
  const HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12344));
  DWORD size = 0;
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(bogus, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(bogus, u"x", 0, KEY_READ, k.out()), ERROR_INVALID_HANDLE);
  // Open needs somewhere to store the handle.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  // A closed handle is a bad handle; the predefined roots close without harm.
  Key c;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Closed", &c), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(c.h), ERROR_SUCCESS);
  EXPECT_EQ(setDword(c.h, u"v", 1), ERROR_INVALID_HANDLE);
  // The handle was closed by hand, so it is cleared from the Key.
  c.h = nullptr;
  // Closing a predefined root succeeds and leaves it usable for the next open.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  Key stillOpen;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, stillOpen.out()),
            ERROR_SUCCESS);
}

TEST_F(MachineTest, DeleteRules) {
  Key parent, child;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del\\Parent", &parent), ERROR_SUCCESS);
  ASSERT_EQ(create(parent.h, u"Child", &child), ERROR_SUCCESS);
  ASSERT_EQ(setDword(child.h, u"v", 1), ERROR_SUCCESS);
  // RegDeleteKeyW will not delete a key that still has a subkey, and reports ERROR_ACCESS_DENIED
  // rather than a separate not-empty error.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del\\Parent"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  // The subkey name matches without case. Child has a value but no subkeys, so it can be deleted.
  ASSERT_EQ(RegDeleteKeyW(parent.h, u"CHILD"), ERROR_SUCCESS);

  // The other handle to the deleted key now fails everywhere with 1018.
  DWORD size = 4, v = 0;
  Key sub;
  EXPECT_EQ(setDword(child.h, u"v", 2), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(child.h, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteValueW(child.h, u"v"), ERROR_KEY_DELETED);
  EXPECT_EQ(create(child.h, u"Sub", &sub), ERROR_KEY_DELETED);
  // Opening the empty path through the deleted key fails as well.
  EXPECT_EQ(RegOpenKeyExW(child.h, u"", 0, KEY_READ, sub.out()), ERROR_KEY_DELETED);
  char16_t name[32];
  DWORD len = 32;
  EXPECT_EQ(RegEnumKeyExW(child.h, 0, name, &len, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  // Even after a new key of the same name appears.
  Key reborn;
  // The new Child is a separate key: the old handle stays dead, and the new key starts without the
  // old value.
  ASSERT_EQ(create(parent.h, u"Child", &reborn), ERROR_SUCCESS);
  EXPECT_EQ(setDword(child.h, u"v", 3), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(reborn.h, u"v", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);  // the old key's values went with it

  // The hive roots and HKCR's home stay.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  // Deleting the empty path would remove the root itself, and SOFTWARE\Classes backs
  // HKEY_CLASSES_ROOT, so both are refused, even by the tree delete.
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes"), ERROR_ACCESS_DENIED);
}

TEST_F(MachineTest, DeleteTreeRemovesEverythingBelowOnly) {
  Key a, b, sibling;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\A\\B\\C", &a), ERROR_SUCCESS);
  ASSERT_EQ(setDword(a.h, u"deep", 1), ERROR_SUCCESS);
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\A\\B2", &b), ERROR_SUCCESS);
  // "A]" and "A0" sort next to "A\": a range mistake would take them too.
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\A]", &sibling), ERROR_SUCCESS);
  Key sibling2;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\A0", &sibling2), ERROR_SUCCESS);
  EXPECT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Missing"), ERROR_FILE_NOT_FOUND);
  // The lower-case path still deletes A together with B, C, B2 and the value under C.
  ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"software\\tree\\a"), ERROR_SUCCESS);
  Key tree;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree", 0, KEY_READ, tree.out()),
            ERROR_SUCCESS);
  // Only the siblings whose names start with A but are not below it survive; A0 is listed before
  // A] because '0' sorts before ']'.
  EXPECT_EQ(subkeys(tree.h), (std::vector<std::u16string>{u"A0", u"A]"}));
  // The handle opened on C before the tree delete now reports ERROR_KEY_DELETED.
  EXPECT_EQ(setDword(a.h, u"deep", 2), ERROR_KEY_DELETED);
  // An empty subkey deletes the handle's own key (the key classes' delete-on-close).
  ASSERT_EQ(SHDeleteKeyW(sibling.h, u""), ERROR_SUCCESS);
  EXPECT_EQ(subkeys(tree.h), std::vector<std::u16string>{u"A0"});
}

TEST_F(MachineTest, EnumerationIsSortedAndReportsShortBuffers) {
  Key root;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Enum", &root), ERROR_SUCCESS);
  // Mixed case and a leading underscore exercise the sort order, and every key gets the class
  // "cls".
  for (const char16_t* n : {u"beta", u"Alpha", u"gamma", u"ALPHA2", u"_under"}) {
    Key k;
    ASSERT_EQ(RegCreateKeyExW(root.h, n, 0, const_cast<char16_t*>(u"cls"), 0, KEY_ALL_ACCESS,
                              nullptr, k.out(), nullptr),
              ERROR_SUCCESS);
  }
  // Upper-cased order: "_" (0x5F) sorts after the letters.
  EXPECT_EQ(subkeys(root.h),
            (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma", u"_under"}));
  char16_t name[8];
  DWORD len = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(root.h, 0, name, &len, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  len = 6;
  char16_t cls[8];
  DWORD clsLen = 8;
  FILETIME ft{};
  // With room for six characters the call succeeds and sets len to the five characters copied, not
  // counting the terminator; the class and the last-write time come back too.
  ASSERT_EQ(RegEnumKeyExW(root.h, 0, name, &len, nullptr, cls, &clsLen, &ft), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, len), u"Alpha");
  EXPECT_EQ(std::u16string(cls, clsLen), u"cls");
  EXPECT_NE(ft.dwHighDateTime, 0u);
  len = 8;
  // Indices run from 0 to 4 for five subkeys, so 5 is past the end.
  EXPECT_EQ(RegEnumKeyExW(root.h, 5, name, &len, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  ASSERT_EQ(setDword(root.h, u"longer-name", 1), ERROR_SUCCESS);
  // A null name writes the key's unnamed value, here 6 bytes of binary data.
  ASSERT_EQ(RegSetValueExW(root.h, nullptr, 0, REG_BINARY, reinterpret_cast<const BYTE*>("123456"),
                           6),
            ERROR_SUCCESS);
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0, maxClass = 0, sdSize = 0;
  ASSERT_EQ(RegQueryInfoKeyW(root.h, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxClass,
                             &values, &maxName, &maxData, &sdSize, nullptr),
            ERROR_SUCCESS);
  // Worked out: five subkeys; the longest names, ALPHA2 and _under, have 6 characters; the only
  // class, cls, has 3; there are two values, the DWORD and the unnamed one; longer-name has 11
  // characters; and the 6 binary bytes are more than the DWORD's 4.
  EXPECT_EQ(subKeys, 5u);
  EXPECT_EQ(maxSub, 6u);
  EXPECT_EQ(maxClass, 3u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 11u);
  EXPECT_EQ(maxData, 6u);
  // The security descriptor size is only required to be more than 20 bytes.
  EXPECT_GT(sdSize, 20u);
}

TEST_F(MachineTest, HandlesGrantOnlyTheRightsAskedFor) {
  Key full;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights\\Existing", &full), ERROR_SUCCESS);
  Key read;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights", 0, KEY_READ, read.out()),
            ERROR_SUCCESS);
  // A KEY_READ handle can neither write nor delete values.
  EXPECT_EQ(setDword(read.h, u"v", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(read.h, u"v"), ERROR_ACCESS_DENIED);
  Key sub;
  // Nor can it create a new subkey.
  EXPECT_EQ(create(read.h, u"New", &sub), ERROR_ACCESS_DENIED);
  EXPECT_EQ(create(read.h, u"Existing", &sub), ERROR_SUCCESS);  // opening needs no right
  Key setOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights", 0, KEY_SET_VALUE,
                          setOnly.out()),
            ERROR_SUCCESS);
  // KEY_SET_VALUE allows writing values but not reading them or listing subkeys.
  EXPECT_EQ(setDword(setOnly.h, u"v", 1), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(setOnly.h, u"v", nullptr, nullptr, nullptr, &size),
            ERROR_ACCESS_DENIED);
  char16_t name[8];
  DWORD len = 8;
  EXPECT_EQ(RegEnumKeyExW(setOnly.h, 0, name, &len, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  Key generic;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Rights", 0, 0x10000000 /*GENERIC_ALL*/,
                          generic.out()),
            ERROR_SUCCESS);
  // The generic right includes writing.
  EXPECT_EQ(setDword(generic.h, u"v", 2), ERROR_SUCCESS);
}

TEST_F(MachineTest, LastWriteTimeMovesWithValuesAndSubkeys) {
  Key k;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Times", &k), ERROR_SUCCESS);
  const ULONGLONG t0 = lastWrite(k.h);
  ASSERT_EQ(setDword(k.h, u"v", 1), ERROR_SUCCESS);
  const ULONGLONG t1 = lastWrite(k.h);
  // Setting a value moves the time forward.
  EXPECT_GT(t1, t0);
  Key child;
  ASSERT_EQ(create(k.h, u"Child", &child), ERROR_SUCCESS);
  const ULONGLONG t2 = lastWrite(k.h);
  // Creating a subkey moves the parent's time as well.
  EXPECT_GT(t2, t1);
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(k.h, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(lastWrite(k.h), t2);  // reading changes nothing
  ASSERT_EQ(RegDeleteKeyW(k.h, u"Child"), ERROR_SUCCESS);
  // So does deleting a subkey.
  EXPECT_GT(lastWrite(k.h), t2);
}

TEST_F(MachineTest, ClassesRootIsTheMachineClassesKey) {
  Key clsid;
  // The CLSID path is created through HKEY_CLASSES_ROOT even though no CLSID parent existed
  // before.
  ASSERT_EQ(create(HKEY_CLASSES_ROOT, u"CLSID\\{0000}", &clsid), ERROR_SUCCESS);
  ASSERT_EQ(setDword(clsid.h, u"v", 5), ERROR_SUCCESS);
  Key viaMachine;
  // The same key and value are reached through HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{0000}", 0, KEY_READ,
                          viaMachine.out()),
            ERROR_SUCCESS);
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(viaMachine.h, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v),
                             &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 5u);
  // The user hive is separate.
  Key user;
  // HKEY_CURRENT_USER has no Classes\CLSID key, so the HKEY_CLASSES_ROOT writes did not go to the
  // user hive.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Classes\\CLSID", 0, KEY_READ,
                          user.out()),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(MachineTest, MachinesDoNotShareTheirRegistry) {
  Key k;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\OnlyHere", &k), ERROR_SUCCESS);
  {
    // While the second temporary machine exists, registry calls see its registry, which lacks the
    // key.
    nx::test::TempMachine other;
    Key there;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\OnlyHere", 0, KEY_READ, there.out()),
              ERROR_FILE_NOT_FOUND);
  }
  // Once the second machine is destroyed, the first machine's key is visible again.
  Key back;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\OnlyHere", 0, KEY_READ, back.out()),
            ERROR_SUCCESS);
  // The key is still present after the registry connection is reset.
  nx::registry::resetConnection();
  Key afterReset;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\OnlyHere", 0, KEY_READ,
                          afterReset.out()),
            ERROR_SUCCESS);
}
