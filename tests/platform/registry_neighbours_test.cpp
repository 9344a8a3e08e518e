// The registry beside other programs: one that keeps the database locked costs this process a
// bounded wait in total, and a machine this process may only read serves every read and
// denies every write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "RegistryLocker.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using nx::test::RegistryLocker;

constexpr const char16_t* kKey = u"SOFTWARE\\Norvex\\Neighbours";

LSTATUS setDword(HKEY key, const char16_t* name, DWORD v) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// The DWORD value `name` of kKey; nothing when it cannot be read.
std::optional<DWORD> readDword(const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD v = 0, size = sizeof v, type = 0;
  const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return v;
}

bool keyExists(const char16_t* subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A machine with kKey, its value "Before" = 7 and a subkey "Child", and no connection open
// in this process (the last one to close removed the write-ahead log and its index).
class NeighbourTest : public nx::test::MachineTest {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, u"Before", 7), ERROR_SUCCESS);
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);
    RegCloseKey(key);
    nx::registry::resetConnection();
  }
  void TearDown() override { nx::registry::resetConnection(); }  // the budget starts afresh

  fs::path database() const { return nx::machine::registryPath(machine_.root()); }
};

// --- A neighbour that keeps the registry locked ---

// Far more than any of these calls needs on a loaded machine, far less than the per-call
// waits the budget replaces (each of the calls below would otherwise wait for seconds).
constexpr milliseconds kBudget{300};
constexpr milliseconds kSlack{4000};
constexpr int kCalls = 20;

using LockedRegistryTest = NeighbourTest;

TEST_F(LockedRegistryTest, WritesFailAtOnceOnceTheBudgetIsSpentWhileReadsGoOn) {
  RegistryLocker locker(database(), RegistryLocker::Shuts::Writers);
  ASSERT_TRUE(locker.holding());
  nx::registry::setLockWaitBudget(kBudget);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(setDword(key, u"During", 1), ERROR_LOCK_VIOLATION);
  HKEY created = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
            ERROR_LOCK_VIOLATION);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBudget + kSlack);
  EXPECT_EQ(readDword(u"Before"), 7u);  // readers of the write-ahead log are not held up

  // A database that is free again serves the calls, budget spent or not.
  locker.release();
  EXPECT_EQ(setDword(key, u"After", 2), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(readDword(u"After"), 2u);
  EXPECT_FALSE(readDword(u"During"));
}

TEST_F(LockedRegistryTest, ReadsFailAtOnceWhenTheNeighbourShutsReadersOut) {
  RegistryLocker locker(database(), RegistryLocker::Shuts::Everyone);
  ASSERT_TRUE(locker.holding());
  nx::registry::setLockWaitBudget(kBudget);

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_LOCK_VIOLATION);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBudget + kSlack);

  locker.release();
  EXPECT_EQ(readDword(u"Before"), 7u);
}

TEST_F(LockedRegistryTest, ALockLetGoWithinTheBudgetIsWaitedFor) {
  RegistryLocker locker(database(), RegistryLocker::Shuts::Writers);
  ASSERT_TRUE(locker.holding());
  nx::registry::setLockWaitBudget(milliseconds(60000));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // The neighbour finishes while the write waits for it (whenever this thread gets to it:
  // the write succeeds either way, well within the budget).
  std::thread neighbour([&] {
    std::this_thread::sleep_for(milliseconds(100));
    locker.release();
  });
  EXPECT_EQ(setDword(key, u"After", 3), ERROR_SUCCESS);
  neighbour.join();
  RegCloseKey(key);
  EXPECT_EQ(readDword(u"After"), 3u);
}

TEST_F(LockedRegistryTest, TheBudgetComesFromTheEnvironment) {
  ::setenv("NX_REGISTRY_LOCK_WAIT_MS", "0", 1);
  nx::registry::restoreLockWaitBudget();
  ::unsetenv("NX_REGISTRY_LOCK_WAIT_MS");
  RegistryLocker locker(database(), RegistryLocker::Shuts::Writers);
  ASSERT_TRUE(locker.holding());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // No wait at all: the first write meets the lock and fails.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(setDword(key, u"During", 1), ERROR_LOCK_VIOLATION);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kSlack);
  RegCloseKey(key);
}

// --- A machine this process may only read ---

// Every kind of write, each of which must be denied and change nothing.
struct Write {
  const char* what;
  std::function<LSTATUS(HKEY key)> run;
};

const Write kWrites[] = {
    {"set a value", [](HKEY key) { return setDword(key, u"Before", 8); }},
    {"add a value", [](HKEY key) { return setDword(key, u"New", 1); }},
    {"delete a value", [](HKEY key) { return RegDeleteValueW(key, u"Before"); }},
    {"create a key",
     [](HKEY key) {
       HKEY created = nullptr;
       const LSTATUS rc = RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          &created, nullptr);
       if (created) RegCloseKey(created);
       return rc;
     }},
    {"delete a key", [](HKEY key) { return RegDeleteKeyW(key, u"Child"); }},
    {"delete a tree", [](HKEY key) { return SHDeleteKeyW(key, u"Child"); }},
    {"open a transaction",
     [](HKEY) {
       nx::registry::Transaction transaction;
       return static_cast<LSTATUS>(transaction.status());
     }},
};

// Reads the machine and tries every write; the reads must work and the writes be denied.
void readAndTryEveryWrite() {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD v = 0, size = sizeof v;
  EXPECT_EQ(RegQueryValueExW(key, u"Before", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);
  char16_t name[32];
  DWORD length = 32;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"Child");
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);  // nothing of this process's to flush
  for (const auto& write : kWrites) EXPECT_EQ(write.run(key), ERROR_ACCESS_DENIED) << write.what;
  RegCloseKey(key);
}

void expectUnchanged() {
  EXPECT_EQ(readDword(u"Before"), 7u);
  EXPECT_FALSE(readDword(u"New"));
  EXPECT_TRUE(keyExists(u"SOFTWARE\\Norvex\\Neighbours\\Child"));
  EXPECT_FALSE(keyExists(u"SOFTWARE\\Norvex\\Neighbours\\New"));
}

TEST_F(NeighbourTest, AMachineMarkedReadOnlyServesReadsAndDeniesWrites) {
  ::setenv("NX_REGISTRY_READ_ONLY", "1", 1);
  readAndTryEveryWrite();
  ::unsetenv("NX_REGISTRY_READ_ONLY");
  nx::registry::resetConnection();
  expectUnchanged();
}

// The folder's own permissions; root passes them, so there the tools' tests run the same
// reads and writes as an unprivileged user instead.
TEST_F(NeighbourTest, AFolderTheUserMayOnlyReadServesReadsAndDeniesWrites) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not hold root back";
  ASSERT_FALSE(fs::exists(database().string() + "-wal"));
  ASSERT_FALSE(fs::exists(database().string() + "-shm"));
  ::chmod(database().c_str(), 0444);
  ::chmod(machine_.root().c_str(), 0555);
  readAndTryEveryWrite();
  nx::registry::resetConnection();
  ::chmod(machine_.root().c_str(), 0755);
  ::chmod(database().c_str(), 0644);
  expectUnchanged();
}

}  // namespace
