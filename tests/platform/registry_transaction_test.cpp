// nx::registry::Transaction: many registry calls as one database transaction.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

// Each helper opens and closes its own key around a single call, so no handle outlives a
// transaction.
class RegistryTransaction : public nx::test::MachineTest {
 protected:
  static LSTATUS setDword(const char16_t* subKey, const char16_t* name, DWORD v) {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return rc;
  }
  static bool hasValue(const char16_t* subKey, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    const LSTATUS rc = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }
  static bool hasKey(const char16_t* subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }
  // The number of values as another process sees them: a connection of its own.
  int valueRowsSeenOutside() const {
    // Opens a separate read-only connection on each call, so it counts only rows that have been
    // committed to the file.
    sqlite3* db = nullptr;
    const auto file = nx::machine::registryPath(machine_.root());
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &stmt, nullptr);
    const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
  }
};

TEST_F(RegistryTransaction, CommittedChangesLandTogetherAndOnlyAtCommit) {
  ASSERT_EQ(setDword(u"SOFTWARE\\Tx\\Old", u"Gone", 1), ERROR_SUCCESS);
  // before includes the Gone value under Old.
  const int before = valueRowsSeenOutside();
  {
    nx::registry::Transaction tx;
    ASSERT_EQ(tx.status(), ERROR_SUCCESS);
    ASSERT_EQ(setDword(u"SOFTWARE\\Tx\\A", u"One", 1), ERROR_SUCCESS);
    ASSERT_EQ(setDword(u"SOFTWARE\\Tx\\B", u"Two", 2), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tx\\Old"), ERROR_SUCCESS);
    // This process reads its own changes; others see nothing yet.
    EXPECT_TRUE(hasValue(u"SOFTWARE\\Tx\\B", u"Two"));
    EXPECT_FALSE(hasKey(u"SOFTWARE\\Tx\\Old"));
    // Inside the transaction, the outside count is unchanged.
    EXPECT_EQ(valueRowsSeenOutside(), before);
    ASSERT_EQ(tx.commit(), ERROR_SUCCESS);
  }
  // Two values were added and one was removed with Old, so the count is before - 1 + 2 = before +
  // 1.
  EXPECT_EQ(valueRowsSeenOutside(), before + 1);
  // A fresh connection reads back what the commit wrote.
  nx::registry::resetConnection();
  EXPECT_TRUE(hasValue(u"SOFTWARE\\Tx\\A", u"One"));
  EXPECT_TRUE(hasValue(u"SOFTWARE\\Tx\\B", u"Two"));
  EXPECT_FALSE(hasKey(u"SOFTWARE\\Tx\\Old"));
}

TEST_F(RegistryTransaction, WithoutCommitNothingLandsAndAFailedCallInsideUndoesOnlyItself) {
  ASSERT_EQ(setDword(u"SOFTWARE\\Tx\\Kept", u"Before", 7), ERROR_SUCCESS);
  {
    nx::registry::Transaction tx;
    ASSERT_EQ(tx.status(), ERROR_SUCCESS);
    ASSERT_EQ(setDword(u"SOFTWARE\\Tx\\New", u"V", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tx\\Kept"), ERROR_SUCCESS);
    // A call that fails inside the transaction leaves the earlier calls' changes in place.
    const std::u16string tooLong(20000, u'x');
    // 20000 units exceeds the 16383-unit limit on value names, so this set fails while the
    // transaction is open.
    EXPECT_NE(setDword(u"SOFTWARE\\Tx\\New", tooLong.c_str(), 2), ERROR_SUCCESS);
    EXPECT_TRUE(hasValue(u"SOFTWARE\\Tx\\New", u"V"));
  }  // ends without commit
  // Without a commit, New's key and value are gone, and Kept, which was deleted inside, is back.
  EXPECT_FALSE(hasKey(u"SOFTWARE\\Tx\\New"));
  EXPECT_TRUE(hasValue(u"SOFTWARE\\Tx\\Kept", u"Before"));
  // The connection is usable again, one call at a time.
  EXPECT_EQ(setDword(u"SOFTWARE\\Tx\\After", u"V", 3), ERROR_SUCCESS);
  // After the reset, reading the value shows that the call made outside any transaction reached
  // the file.
  nx::registry::resetConnection();
  EXPECT_TRUE(hasValue(u"SOFTWARE\\Tx\\After", u"V"));
}

TEST_F(RegistryTransaction, ACommittedTransactionCannotCommitAgain) {
  nx::registry::Transaction tx;
  ASSERT_EQ(tx.commit(), ERROR_SUCCESS);
  // Once the first commit has succeeded, a second commit returns an error.
  EXPECT_NE(tx.commit(), ERROR_SUCCESS);
}

}  // namespace
