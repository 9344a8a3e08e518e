// RegNotifyChangeKeyValue within one process.
#include <gtest/gtest.h>

#include <thread>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "nxwin/sync.h"

namespace {

// Each test starts with SOFTWARE\\Watched and its subkey Child, a handle to each in key_ and
// child_, and an unsignalled manual-reset event; TearDown closes whatever handles are still
// non-null.
class RegistryNotify : public nx::test::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Watched\\Child", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &child_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Watched", 0, KEY_ALL_ACCESS, &key_),
              ERROR_SUCCESS);
    // Manual reset keeps the event signalled until ResetEvent, so signalled() can look at it
    // without consuming the signal.
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event_, nullptr);
  }
  void TearDown() override {
    if (child_) RegCloseKey(child_);
    if (key_) RegCloseKey(key_);
    CloseHandle(event_);
  }
  // Polls with a zero timeout, so each test expects the signal to have arrived by the time the
  // change call returned.
  bool signalled() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }
  // Resets the event first so a signal left by an earlier change cannot pass for one caused by the
  // next.
  LSTATUS watch(BOOL subtree, DWORD filter) {
    ResetEvent(event_);
    return RegNotifyChangeKeyValue(key_, subtree, filter, event_, TRUE);
  }
  // Setting v to the same value again still counts as a write for the value watches below.
  static LSTATUS setValue(HKEY k) {
    const DWORD v = 1;
    return RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }

  HKEY key_ = nullptr;
  HKEY child_ = nullptr;
  HANDLE event_ = nullptr;
};

}  // namespace

TEST_F(RegistryNotify, FiltersAndScopeDecideWhatSignals) {
  constexpr DWORD kName = REG_NOTIFY_CHANGE_NAME;
  constexpr DWORD kValues = REG_NOTIFY_CHANGE_LAST_SET;
  struct Case {
    const char* what;
    BOOL subtree;
    DWORD filter;
    int change;  // 0: value on the key, 1: value on the child, 2: new subkey, 3: value deleted
    bool signals;
  };
  const Case cases[] = {
      {"value set, values watched", FALSE, kValues, 0, true},
      {"value set, names watched", FALSE, kName, 0, false},
      {"subkey added, names watched", FALSE, kName, 2, true},
      {"subkey added, values watched", FALSE, kValues, 2, false},
      {"child's value, key only", FALSE, kValues, 1, false},
      {"child's value, subtree", TRUE, kValues, 1, true},
      {"value deleted", FALSE, kValues, 3, true},
  };
  // Gives each subkey-creating case its own name (round 2 creates NewC, round 3 NewD), so the
  // create makes a new key instead of opening one left by an earlier round.
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes sure v exists for the delete case, and runs before the watch so it cannot signal it.
    ASSERT_EQ(setValue(key_), ERROR_SUCCESS);  // something to delete
    ASSERT_EQ(watch(c.subtree, c.filter), ERROR_SUCCESS);
    HKEY created = nullptr;
    switch (c.change) {
      case 0: ASSERT_EQ(setValue(key_), ERROR_SUCCESS); break;
      case 1: ASSERT_EQ(setValue(child_), ERROR_SUCCESS); break;
      case 2:
        ASSERT_EQ(RegCreateKeyExW(key_, (u"New" + std::u16string(1, u'A' + round)).c_str(), 0,
                                  nullptr, 0, KEY_READ, nullptr, &created, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(created);
        break;
      case 3: ASSERT_EQ(RegDeleteValueW(key_, u"v"), ERROR_SUCCESS); break;
    }
    EXPECT_EQ(signalled(), c.signals);
    // Leave no watch behind for the next case.
    RegCloseKey(key_);
    // Closing key_ ended its watch; any signal that closing gives is cleared by the next watch(),
    // and the new handle carries no registration over.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Watched", 0, KEY_ALL_ACCESS, &key_),
              ERROR_SUCCESS);
    ++round;
  }
}

// A watch is one-shot: after the first signal and a reset, a second change without renewing the
// watch leaves the event unsignalled.
TEST_F(RegistryNotify, AWatchSignalsOnceAndMustBeRenewed) {
  ASSERT_EQ(watch(FALSE, REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
  ASSERT_EQ(setValue(key_), ERROR_SUCCESS);
  EXPECT_TRUE(signalled());
  ResetEvent(event_);
  ASSERT_EQ(setValue(key_), ERROR_SUCCESS);
  EXPECT_FALSE(signalled());
}

// Deleting the watched key through its parent signals the watch on child_, and the stale handle
// refuses a new one; a subtree watch on key_ then signals when key_ itself is closed.
TEST_F(RegistryNotify, DeletingOrClosingTheWatchedKeySignals) {
  ASSERT_EQ(RegNotifyChangeKeyValue(child_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(key_, u"Child"), ERROR_SUCCESS);
  EXPECT_TRUE(signalled());
  EXPECT_EQ(RegNotifyChangeKeyValue(child_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE),
            ERROR_KEY_DELETED);

  ASSERT_EQ(watch(TRUE, REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
  EXPECT_FALSE(signalled());
  ASSERT_EQ(RegCloseKey(key_), ERROR_SUCCESS);
  key_ = nullptr;
  EXPECT_TRUE(signalled());
}

// A value write leaves a security-only watch alone, while writing back the unchanged DACL signals
// it.
TEST_F(RegistryNotify, SecurityChangesSignalSecurityWatches) {
  ASSERT_EQ(watch(FALSE, REG_NOTIFY_CHANGE_SECURITY), ERROR_SUCCESS);
  ASSERT_EQ(setValue(key_), ERROR_SUCCESS);
  EXPECT_FALSE(signalled());
  DWORD size = 0;
  // With no buffer the first call only reports the needed size.
  ASSERT_EQ(RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size),
            ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> sd(size);
  ASSERT_EQ(RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, sd.data(), &size), ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, sd.data()), ERROR_SUCCESS);
  EXPECT_TRUE(signalled());
}

// With no event and asynchronous FALSE the call blocks until a change; the writer's 50 ms sleep
// lets the wait begin before the value is set.
TEST_F(RegistryNotify, ASynchronousWatchReturnsAfterAChangeFromAnotherThread) {
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Watched", 0, KEY_SET_VALUE, &k),
              ERROR_SUCCESS);
    EXPECT_EQ(setValue(k), ERROR_SUCCESS);
    RegCloseKey(k);
  });
  EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE),
            ERROR_SUCCESS);
  writer.join();
}

// An empty filter, filter 0x100 and an asynchronous watch without an event are rejected as
// parameters; handles that are not an open event or key are rejected as handles.
TEST_F(RegistryNotify, BadArguments) {
  EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, 0, event_, TRUE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, 0x100, event_, TRUE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_NAME, nullptr, TRUE),
            ERROR_INVALID_PARAMETER);
  const HANDLE notAnEvent = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFF0));
  EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_NAME, notAnEvent, TRUE),
            ERROR_INVALID_HANDLE);
  const HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x4444));
  EXPECT_EQ(RegNotifyChangeKeyValue(bogus, FALSE, REG_NOTIFY_CHANGE_NAME, event_, TRUE),
            ERROR_INVALID_HANDLE);
  HKEY queryOnly = nullptr;
  // An empty subkey name opens a second handle to the same key, here with only KEY_QUERY_VALUE,
  // too little to watch it.
  ASSERT_EQ(RegOpenKeyExW(key_, u"", 0, KEY_QUERY_VALUE, &queryOnly), ERROR_SUCCESS);
  EXPECT_EQ(RegNotifyChangeKeyValue(queryOnly, FALSE, REG_NOTIFY_CHANGE_NAME, event_, TRUE),
            ERROR_ACCESS_DENIED);
  RegCloseKey(queryOnly);
}
