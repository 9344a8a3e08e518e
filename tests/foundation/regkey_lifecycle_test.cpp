// Granite::CRegKey lifecycle: open, create, close, delete-on-close, attach and detach,
// shared implementations, views, enumeration and change notification.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RegKey.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "nxwin/sync.h"

namespace {

using RegKeyLifecycleTest = nx::test::MachineTest;

// Opens the path for reading in the given view and closes it at once; any failure to open counts
// as absent.
bool keyExists(const char16_t* path, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

TEST_F(RegKeyLifecycleTest, FailedOpenKeepsTheOpenKey) {
  Granite::CRegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ"), ERROR_SUCCESS);
  HKEY before = key.GetHandle();
  // The failed Open leaves the earlier handle in place instead of closing it, so writes through it
  // still succeed.
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.GetHandle(), before);
  EXPECT_EQ(key.SetDWORDValue(u"Still", 1), ERROR_SUCCESS);

  // A successful open replaces it.
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex"), ERROR_SUCCESS);
  DWORD value = 0;
  // Still was written under ZHQ, not its parent, so ERROR_FILE_NOT_FOUND shows the handle now
  // refers to the parent.
  EXPECT_EQ(key.QueryDWORDValue(u"Still", value), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyLifecycleTest, CreateReportsDispositionAndKeepsTheView) {
  Granite::CRegKey key;
  DWORD disposition = 0;
  const REGSAM wow32 = KEY_ALL_ACCESS | KEY_WOW64_32KEY;
  // Creating Wow\Child in the 32-bit view creates Wow there too, which is why the second Create of
  // Wow reports REG_OPENED_EXISTING_KEY.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Wow\\Child", nullptr,
                       REG_OPTION_NON_VOLATILE, wow32, nullptr, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Wow", nullptr, REG_OPTION_NON_VOLATILE,
                       wow32, nullptr, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_TRUE(keyExists(u"SOFTWARE\\Norvex\\Wow\\Child", KEY_WOW64_32KEY));
  // The views are kept apart: nothing named Wow exists yet in the 64-bit view.
  EXPECT_FALSE(keyExists(u"SOFTWARE\\Norvex\\Wow", KEY_WOW64_64KEY));

  // The same name in the 64-bit view; a key opened in the 32-bit view deletes only its own.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Wow", nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS | KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex", wow32), ERROR_SUCCESS);
  // RecurseDeleteKey follows the view the key was opened with, so the 64-bit Wow created just
  // above survives.
  EXPECT_EQ(key.RecurseDeleteKey(u"Wow"), ERROR_SUCCESS);
  EXPECT_FALSE(keyExists(u"SOFTWARE\\Norvex\\Wow", KEY_WOW64_32KEY));
  EXPECT_TRUE(keyExists(u"SOFTWARE\\Norvex\\Wow", KEY_WOW64_64KEY));
}

TEST_F(RegKeyLifecycleTest, DeleteOnCloseRemovesTheTree) {
  {
    Granite::CRegKey child;
    // Leaving the inner scope destroys child and closes its handle before the tree is opened
    // again.
    ASSERT_EQ(child.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Temp\\A\\B"), ERROR_SUCCESS);
  }
  // Sharing the implementation lets the test set the delete-on-close flag directly on the object
  // key uses.
  auto impl = std::make_shared<Granite::internal::CRegKeyImpl>();
  Granite::CRegKey key(impl);
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Temp", KEY_ALL_ACCESS), ERROR_SUCCESS);
  impl->SetDeleteOnClose(true);
  EXPECT_TRUE(impl->GetDeleteOnClose());
  // Close deletes Temp with its subtree A\B, keeps the parent and resets the flag, as the next
  // three checks require.
  EXPECT_EQ(key.Close(), ERROR_SUCCESS);
  EXPECT_FALSE(keyExists(u"SOFTWARE\\Norvex\\Temp"));
  EXPECT_TRUE(keyExists(u"SOFTWARE\\Norvex"));
  EXPECT_FALSE(impl->GetDeleteOnClose());

  // Opening another key clears the flag: only the key it was set for goes.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Keep1"), ERROR_SUCCESS);
  impl->SetDeleteOnClose(true);
  // Create first closes Keep1, and with the flag set that close deletes it; the flag is then
  // clear, so the later Close leaves Keep2.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Keep2"), ERROR_SUCCESS);
  EXPECT_FALSE(keyExists(u"SOFTWARE\\Norvex\\Keep1"));
  key.Close();
  EXPECT_TRUE(keyExists(u"SOFTWARE\\Norvex\\Keep2"));
}

TEST_F(RegKeyLifecycleTest, DetachAndAttachHandOverTheHandle) {
  Granite::CRegKey first;
  ASSERT_EQ(first.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Handle"), ERROR_SUCCESS);
  // Detach returns the handle without closing it and leaves first empty; an empty key refuses
  // writes with ERROR_INVALID_PARAMETER.
  HKEY handle = first.Detach();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(first.GetHandle(), nullptr);
  EXPECT_EQ(first.SetDWORDValue(u"x", 1), ERROR_INVALID_PARAMETER);

  {
    Granite::CRegKey second;
    // Attach makes second own the handle, so its destructor at the end of the scope closes it.
    second.Attach(handle);
    EXPECT_EQ(second.SetDWORDValue(u"x", 9), ERROR_SUCCESS);
  }  // closes the attached handle
  DWORD size = 4, value = 0;
  // The query then fails with ERROR_INVALID_HANDLE, proving the handle was really closed; size 4
  // fits a DWORD.
  EXPECT_EQ(RegQueryValueExW(handle, u"x", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_INVALID_HANDLE);
}

TEST_F(RegKeyLifecycleTest, KeysSharingAnImplementationShareTheHandle) {
  auto impl = std::make_shared<Granite::internal::CRegKeyImpl>();
  Granite::CRegKey a(impl);
  ASSERT_EQ(a.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Shared"), ERROR_SUCCESS);
  {
    Granite::CRegKey b(impl);
    // b takes the handle a already opened through impl instead of opening its own.
    EXPECT_EQ(b.GetHandle(), a.GetHandle());
    EXPECT_EQ(b.SetDWORDValue(u"v", 3), ERROR_SUCCESS);
  }
  // Destroying one of them closes the shared key; the implementation lives on.
  EXPECT_EQ(a.GetHandle(), nullptr);
  // Two owners remain: the local impl and a.
  EXPECT_EQ(impl.use_count(), 2);

  Granite::CRegKey fresh(nullptr);  // an empty implementation gets a new one
  // The value 3 written through b outlived the close of the shared handle.
  EXPECT_EQ(fresh.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Shared", KEY_READ), ERROR_SUCCESS);
  DWORD v = 0;
  EXPECT_EQ(fresh.QueryDWORDValue(u"v", v), ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
}

TEST_F(RegKeyLifecycleTest, EnumerationDeletionAndFlush) {
  Granite::CRegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Enum\\Alpha"), ERROR_SUCCESS);
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Enum\\Beta"), ERROR_SUCCESS);
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Enum", KEY_ALL_ACCESS), ERROR_SUCCESS);

  char16_t name[256];
  DWORD length = 256;
  FILETIME written{};
  // Index 0 yields Alpha, and length comes back in characters without the terminator, which is why
  // the string is built from it.
  ASSERT_EQ(key.EnumKey(0, name, &length, &written), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"Alpha");
  EXPECT_NE(written.dwLowDateTime | written.dwHighDateTime, 0u);
  // EnumKey overwrote length, so it is reset to the buffer size before the next call.
  length = 256;
  // With two subkeys, Alpha and Beta, index 2 lies past the end.
  EXPECT_EQ(key.EnumKey(2, name, &length), ERROR_NO_MORE_ITEMS);

  ASSERT_EQ(key.SetDWORDValue(u"Gone", 1), ERROR_SUCCESS);
  EXPECT_EQ(key.DeleteValue(u"Gone"), ERROR_SUCCESS);
  // Each delete is repeated; the second finds nothing and reports ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(key.DeleteValue(u"Gone"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.DeleteSubKey(u"Alpha"), ERROR_SUCCESS);
  EXPECT_EQ(key.DeleteSubKey(u"Alpha"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.Flush(), ERROR_SUCCESS);
}

TEST_F(RegKeyLifecycleTest, ChangeNotificationSignalsTheEvent) {
  Granite::CRegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging"), ERROR_SUCCESS);
  // A manual-reset event that starts unsignaled, so it stays set once signaled until the wait
  // below sees it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // Watches the key and its subtree for value writes asynchronously: the call returns at once and
  // the event is set later.
  ASSERT_EQ(key.NotifyChangeKeyValue(TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), ERROR_SUCCESS);
  // Nothing has changed yet, so a zero-timeout wait must time out.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  Granite::CRegKey writer;
  // A separate key opens the same existing key and writes a value, which must signal the event
  // within 5000 ms.
  ASSERT_EQ(writer.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging"), ERROR_SUCCESS);
  ASSERT_EQ(writer.SetDWORDValue(u"Severity", 2), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  CloseHandle(event);
}
