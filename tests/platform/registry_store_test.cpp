// How keys and values are stored: names as UTF-16 units, Windows' size and depth limits,
// subtrees found through parents, the id cache's validity, and the migration of
// databases that kept each key's whole path.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RegistryTestKeys.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

using nx::test::Key;
using nx::test::MachineTest;
using nx::test::subkeys;
using nx::test::valueNames;

namespace {

// A thin wrapper that returns the status unchanged and hands the new handle to key through out().
LSTATUS create(HKEY root, const std::u16string& path, Key* key) {
  return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key->out(),
                         nullptr);
}

LSTATUS open(HKEY root, const std::u16string& path, Key* key) {
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, key->out());
}

LSTATUS setDword(HKEY key, const std::u16string& name, DWORD value) {
  // Writes exactly 4 bytes as REG_DWORD.
  return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// Folds failures into the result: on error it returns 0xDEAD0000 plus the status. A missing value
// (ERROR_FILE_NOT_FOUND, 2) therefore reads as 0xDEAD0002, which none of the values stored in
// these tests can equal.
DWORD getDword(HKEY key, const std::u16string& name) {
  DWORD value = 0, size = 4, type = 0;
  const LSTATUS rc = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(&value), &size);
  return rc == ERROR_SUCCESS ? value : 0xDEAD0000u + static_cast<DWORD>(rc);
}

// "a\a\a..." `levels` deep.
std::u16string chain(std::size_t levels) {
  // chain(3) gives a\a\a, and chain(0) gives an empty path. Only the first level is written
  // without a leading separator.
  std::u16string path;
  for (std::size_t i = 0; i < levels; ++i) path += i ? u"\\a" : u"a";
  return path;
}

std::filesystem::path registryFile() { return nx::machine::registryPath(nx::machine::root()); }

// A second connection to the machine's database, as another process would have it.
class Raw {
 public:
  // The busy timeout lets this connection wait up to 5 seconds for locks held by the registry's
  // own connection, instead of failing at once with SQLITE_BUSY.
  explicit Raw(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Raw() { sqlite3_close(db_); }
  // sqlite3_exec runs every statement in the string in turn. A failure is reported with the SQL
  // and SQLite's message attached.
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
  // Returns the first column of the first row, or -1 when the statement does not prepare or yields
  // no row.
  std::int64_t number(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

TEST_F(MachineTest, NamesDifferingOnlyInAnUnpairedSurrogateStayApart) {
  Key key;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Surrogates", &key), ERROR_SUCCESS);
  // The three names share the letter n and differ only in one lone surrogate unit, and each must
  // keep its own value.
  const std::u16string low0 = u"n\xDC00", low1 = u"n\xDC01", high = u"n\xD800";
  ASSERT_EQ(setDword(key.h, low0, 1), ERROR_SUCCESS);
  ASSERT_EQ(setDword(key.h, low1, 2), ERROR_SUCCESS);
  ASSERT_EQ(setDword(key.h, high, 3), ERROR_SUCCESS);
  EXPECT_EQ(getDword(key.h, low0), 1u);
  EXPECT_EQ(getDword(key.h, low1), 2u);
  EXPECT_EQ(getDword(key.h, high), 3u);
  // The U+FFFD lookup fails, which shows the lone surrogates were stored as they are and not
  // replaced.
  EXPECT_EQ(getDword(key.h, u"n\xFFFD"), 0xDEAD0000u + ERROR_FILE_NOT_FOUND);
  // Values are listed in creation order.
  EXPECT_EQ(valueNames(key.h), (std::vector<std::u16string>{low0, low1, high}));

  Key k0, k1;
  ASSERT_EQ(create(key.h, u"k\xDC00", &k0), ERROR_SUCCESS);
  ASSERT_EQ(create(key.h, u"k\xDC01", &k1), ERROR_SUCCESS);
  EXPECT_EQ(subkeys(key.h), (std::vector<std::u16string>{u"k\xDC00", u"k\xDC01"}));
  // Surrogates have no case; the letters around them still compare without it.
  Key again;
  // Uppercase K still reaches k\xDC01 and not k\xDC00, because the letter is compared without case
  // while the surrogate unit must match exactly.
  ASSERT_EQ(open(key.h, u"K\xDC01", &again), ERROR_SUCCESS);
  ASSERT_EQ(setDword(again.h, u"x", 7), ERROR_SUCCESS);
  // The value written as x through again is read back as X through k1, which proves again and k1
  // are one key. The same value is absent from k0.
  EXPECT_EQ(getDword(k1.h, u"X"), 7u);
  EXPECT_EQ(getDword(k0.h, u"X"), 0xDEAD0000u + ERROR_FILE_NOT_FOUND);
}

TEST_F(MachineTest, WindowsLimitsOnNamesAndDepth) {
  Key base;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Limits", &base), ERROR_SUCCESS);
  // HKLM\Software\Limits is 2 levels deep: 510 more reach Windows' 512.
  struct Case {
    const char* what;
    std::u16string subKey;
    LSTATUS expected;
  };
  // Name lengths count UTF-16 units: 255 pass and 256 fail. Depth adds the two levels above base:
  // chain(510) makes 512 levels and chain(511) makes 513.
  const Case cases[] = {
      {"255-unit name", std::u16string(255, u'k'), ERROR_SUCCESS},
      {"256-unit name", std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
      {"512 levels", chain(510), ERROR_SUCCESS},
      {"513 levels", chain(511), ERROR_INVALID_PARAMETER},
      {"far too deep", chain(5000), ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    Key key;
    EXPECT_EQ(create(base.h, c.subKey, &key), c.expected) << c.what;
  }
  // deepest sits at exactly 512 levels, so any child of it is refused, however short its name.
  Key deepest;
  ASSERT_EQ(open(base.h, chain(510), &deepest), ERROR_SUCCESS);
  Key below;
  EXPECT_EQ(create(deepest.h, u"one-more", &below), ERROR_INVALID_PARAMETER);
  // A refused create leaves nothing behind.
  Key missing;
  // Opening the overlong name fails with the length error, not as a missing key.
  EXPECT_EQ(open(base.h, std::u16string(256, u'k'), &missing), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(subkeys(deepest.h), std::vector<std::u16string>{});

  // Value names may be far longer than key names: 16383 units pass, 16384 fail, and only the
  // accepted name is stored.
  EXPECT_EQ(setDword(base.h, std::u16string(16383, u'v'), 1), ERROR_SUCCESS);
  EXPECT_EQ(setDword(base.h, std::u16string(16384, u'v'), 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(valueNames(base.h), std::vector<std::u16string>{std::u16string(16383, u'v')});
  // RegQueryInfoKeyW reports the longest value name in units, without a terminator, so the
  // expected result is 16383.
  DWORD longestName = 0;
  ASSERT_EQ(RegQueryInfoKeyW(base.h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &longestName, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(longestName, 16383u);
}

TEST_F(MachineTest, DeepKeysCostTheSameRowsAsShallowOnes) {
  Key base;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Deep", &base), ERROR_SUCCESS);
  // 500 names of 200 units each, joined by 499 backslashes, give a full path of 100499 units. No
  // single row should have to hold that.
  const std::u16string name(200, u'n');
  std::u16string path = name;
  for (int i = 1; i < 500; ++i) path += u"\\" + name;
  Key deepest;
  ASSERT_EQ(create(base.h, path, &deepest), ERROR_SUCCESS);
  ASSERT_EQ(setDword(deepest.h, u"v", 5), ERROR_SUCCESS);
  nx::registry::resetConnection();
  {
    Raw raw(registryFile());
    // Each row holds its own name (twice, as 2-byte units) and little else.
    EXPECT_LT(raw.number("SELECT max(length(uname) + length(name)) FROM keys"), 4 * 200 + 1);
  }
  Key again;
  ASSERT_EQ(open(base.h, path, &again), ERROR_SUCCESS);
  EXPECT_EQ(getDword(again.h, u"v"), 5u);
  // Deleting the first 200-unit name removes the whole 500-level chain. The open handle to the
  // deepest key then reports ERROR_KEY_DELETED.
  ASSERT_EQ(SHDeleteKeyW(base.h, name.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(getDword(again.h, u"v"), 0xDEAD0000u + ERROR_KEY_DELETED);
  EXPECT_EQ(subkeys(base.h), std::vector<std::u16string>{});
  nx::registry::resetConnection();
  Raw raw(registryFile());
  // No row may point at a parent that no longer exists. Parent 0 marks the roots, as the
  // version-one layout also shows.
  EXPECT_EQ(raw.number("SELECT count(*) FROM keys WHERE parent NOT IN (SELECT id FROM keys) "
                       "AND parent != 0"),
            0);
}

TEST_F(MachineTest, OpeningSeesKeysThatAnotherConnectionDeletedOrMade) {
  Key made;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Cached\\Inner", &made), ERROR_SUCCESS);
  {
    Key first;  // fills the id cache
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Cached\\Inner", &first), ERROR_SUCCESS);
  }
  Raw raw(registryFile());
  // Another process deletes the whole subtree.
  raw.exec("WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent = 4 AND "
           "uname = X'004300410043004800450044' UNION ALL SELECT keys.id FROM keys JOIN sub "
           "ON keys.parent = sub.id) DELETE FROM keys WHERE id IN (SELECT id FROM sub)");
  // The path was resolved before the outside deletion, and opening it again must not reuse what
  // that resolution found.
  Key gone;
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Cached\\Inner", &gone), ERROR_FILE_NOT_FOUND);
  // The key behind made was among the rows deleted from outside.
  EXPECT_EQ(setDword(made.h, u"v", 1), ERROR_KEY_DELETED);
  // Deleting here drops what this process had cached too.
  Key again, child;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Cached\\Inner", &again), ERROR_SUCCESS);
  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Cached\\Inner", &child), ERROR_SUCCESS);
  // Removing Cached in this process must also drop what it cached for Inner. As a result the fresh
  // open fails and child's handle reports the deletion.
  ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Cached"), ERROR_SUCCESS);
  Key after;
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Cached\\Inner", &after), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(setDword(child.h, u"v", 1), ERROR_KEY_DELETED);
}

TEST_F(MachineTest, RolledBackCreationLeavesNoKeyToOpen) {
  {
    // The key is created and opened inside the transaction. When tx goes out of scope uncommitted,
    // the later open must not find the key through anything learned inside.
    nx::registry::Transaction tx;
    ASSERT_EQ(tx.status(), ERROR_SUCCESS);
    Key inside, opened;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Undone\\Inner", &inside), ERROR_SUCCESS);
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Undone\\Inner", &opened), ERROR_SUCCESS);
  }
  Key after;
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Undone\\Inner", &after), ERROR_FILE_NOT_FOUND);
}

// A database as the first release of the layer wrote it: whole upper-cased paths, UTF-8 names.
// A database as the first release of the layer wrote it: keys by whole upper-cased path,
// names as UTF-8 text.
static void writeVersionOneDatabase(const std::filesystem::path& file) {
  // Removes the main file together with its WAL and shared-memory files, so nothing from an
  // earlier database mixes with this one.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  Raw raw(file);
  // Keys are stored under their upper-cased path, with the display name alongside. Setting the
  // sequence to 20 means the next key gets id 21, and user_version 1 marks this layout for
  // migration.
  raw.exec(
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
      " path TEXT NOT NULL UNIQUE, name TEXT NOT NULL, class TEXT NOT NULL DEFAULT '',"
      " last_write INTEGER NOT NULL, sd BLOB);"
      "CREATE INDEX keys_children ON keys(parent, path);"
      "CREATE TABLE vals(key INTEGER NOT NULL, uname TEXT NOT NULL, name TEXT NOT NULL,"
      " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, uname));"
      "INSERT INTO keys(id, parent, path, name, last_write) VALUES"
      " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', 1),"
      " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER', 1),"
      " (3, 0, 'HKEY_USERS', 'HKEY_USERS', 1),"
      " (4, 1, 'HKEY_LOCAL_MACHINE\\SOFTWARE', 'SOFTWARE', 1),"
      " (5, 4, 'HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES', 'Classes', 1),"
      " (6, 4, 'HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432NODE', 'WOW6432Node', 1),"
      " (7, 5, 'HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\WOW6432NODE', 'WOW6432Node', 1),"
      " (8, 1, 'HKEY_LOCAL_MACHINE\\SYSTEM', 'SYSTEM', 1),"
      " (9, 2, 'HKEY_CURRENT_USER\\SOFTWARE', 'Software', 1),"
      " (10, 3, 'HKEY_USERS\\.DEFAULT', '.DEFAULT', 1),"
      " (11, 4, 'HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVEX', 'Norvex', 7),"
      " (12, 11, 'HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVEX\\ÉTÉ', 'Été', 8);"
      "INSERT INTO vals(key, uname, name, type, data) VALUES"
      " (12, 'ZETA', 'zeta', 4, X'01000000'),"
      " (12, 'ALPHA', 'Alpha', 4, X'02000000'),"
      " (11, '', '', 1, X'');"
      // Key 20 was made and deleted: its id must never come back.
      "UPDATE sqlite_sequence SET seq = 20 WHERE name = 'keys';"
      "PRAGMA user_version=1;");
}

TEST_F(MachineTest, VersionOneDatabasesAreMigratedWithTheirKeysValuesAndIds) {
  // The registry connection is reset before the file is replaced underneath it.
  nx::registry::resetConnection();
  const auto file = registryFile();
  writeVersionOneDatabase(file);
  Key ete;
  // The path is given in different case and with lower-case accented letters, yet it matches the
  // stored upper-cased path. Case folding therefore covers more than ASCII.
  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvex\\été", &ete), ERROR_SUCCESS);
  EXPECT_EQ(getDword(ete.h, u"ZETA"), 1u);
  EXPECT_EQ(getDword(ete.h, u"alpha"), 2u);
  EXPECT_EQ(valueNames(ete.h), (std::vector<std::u16string>{u"zeta", u"Alpha"}));  // creation order
  Key norvex;
  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Norvex", &norvex), ERROR_SUCCESS);
  EXPECT_EQ(subkeys(norvex.h), std::vector<std::u16string>{u"Été"});
  // size starts at 99, so the reported 0 is the value's real size: an empty REG_SZ taken from the
  // empty blob.
  DWORD type = 0, size = 99;
  ASSERT_EQ(RegQueryValueExW(norvex.h, u"", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 0u);
  Key added;
  // The key created here gets id 21, which shows the old sequence value of 20 was kept and id 20
  // is not reused.
  ASSERT_EQ(create(norvex.h, u"New", &added), ERROR_SUCCESS);
  nx::registry::resetConnection();
  Raw raw(file);
  EXPECT_EQ(raw.number("PRAGMA user_version"), 2);
  EXPECT_EQ(raw.number("SELECT max(id) FROM keys"), 21);
  // No tables with a _v1 suffix are left once migration is done.
  EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_v1'"), 0);
  // Key 12 keeps its old last_write of 8 through the migration.
  EXPECT_EQ(raw.number("SELECT last_write FROM keys WHERE id = 12"), 8);
}

// A machine that may only be read cannot have its file migrated: it is read through a
// migrated copy, and the file stays as it was for a writer to migrate later.
TEST_F(MachineTest, VersionOneDatabasesOnAReadOnlyMachineAreReadAndLeftAsTheyAre) {
  nx::registry::resetConnection();
  const auto file = registryFile();
  writeVersionOneDatabase(file);
  ::setenv("NX_REGISTRY_READ_ONLY", "1", 1);
  {
    Key ete;
    EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvex\\été", &ete), ERROR_SUCCESS);
    EXPECT_EQ(getDword(ete.h, u"alpha"), 2u);
    Key added;
    // Both creating a key and setting a value are refused with ERROR_ACCESS_DENIED while the
    // variable is set.
    EXPECT_EQ(create(ete.h, u"New", &added), ERROR_ACCESS_DENIED);
    EXPECT_EQ(setDword(ete.h, u"alpha", 3), ERROR_ACCESS_DENIED);
  }
  nx::registry::resetConnection();
  ::unsetenv("NX_REGISTRY_READ_ONLY");
  {
    Raw raw(file);
    // The file itself still reports version 1.
    EXPECT_EQ(raw.number("PRAGMA user_version"), 1);
  }
  // With the variable cleared, an ordinary open migrates the file and finds the key under a
  // different case.
  Key migrated;
  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Été", &migrated), ERROR_SUCCESS);
  EXPECT_EQ(getDword(migrated.h, u"ALPHA"), 2u);
}

TEST_F(MachineTest, DatabasesOfAnUnknownVersionAreNotTouched) {
  nx::registry::resetConnection();
  {
    Raw raw(registryFile());
    raw.exec("PRAGMA user_version=99");
  }
  Key key;
  // A version above the known ones is reported as ERROR_REGISTRY_CORRUPT, and the file stays at
  // 99.
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Software", &key), ERROR_REGISTRY_CORRUPT);
  nx::registry::resetConnection();
  Raw raw(registryFile());
  EXPECT_EQ(raw.number("PRAGMA user_version"), 99);
  // Restores version 2, the version the migration test shows as current.
  raw.exec("PRAGMA user_version=2");
}

// The same subkey text opened again reaches the key its view and base say, not the one an
// earlier open of that text reached.
TEST_F(MachineTest, RepeatedOpensFollowTheViewAndTheBaseKey) {
  Key native, wow, a, b;
  ASSERT_EQ(create(HKEY_LOCAL_MACHINE, u"Software\\Twice", &native), ERROR_SUCCESS);
  // KEY_WOW64_32KEY opens the same path in the 32-bit view, which is a key apart from native. That
  // is why the two v values stay 64 and 32.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Twice", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, wow.out(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(setDword(native.h, u"v", 64), ERROR_SUCCESS);
  ASSERT_EQ(setDword(wow.h, u"v", 32), ERROR_SUCCESS);
  ASSERT_EQ(create(native.h, u"A", &a), ERROR_SUCCESS);
  ASSERT_EQ(create(wow.h, u"A", &b), ERROR_SUCCESS);
  ASSERT_EQ(setDword(a.h, u"v", 1), ERROR_SUCCESS);
  ASSERT_EQ(setDword(b.h, u"v", 2), ERROR_SUCCESS);
  // The second round repeats the same opens after the first round has resolved them. Each open
  // must still land on the key its view and base handle name.
  for (int round = 0; round < 2; ++round) {
    Key n, w, na, wa;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Twice", &n), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Twice", 0,
                            KEY_READ | KEY_WOW64_32KEY, w.out()),
              ERROR_SUCCESS);
    EXPECT_EQ(getDword(n.h, u"v"), 64u);
    EXPECT_EQ(getDword(w.h, u"v"), 32u);
    ASSERT_EQ(open(native.h, u"A", &na), ERROR_SUCCESS);
    ASSERT_EQ(open(wow.h, u"A", &wa), ERROR_SUCCESS);
    EXPECT_EQ(getDword(na.h, u"v"), 1u);
    EXPECT_EQ(getDword(wa.h, u"v"), 2u);
  }
  // Through a handle whose key is gone, the same text now fails.
  ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Twice"), ERROR_SUCCESS);
  Key gone;
  // native's key is gone, so opening A relative to it fails with ERROR_KEY_DELETED rather than
  // reaching A through an earlier resolution.
  EXPECT_EQ(open(native.h, u"A", &gone), ERROR_KEY_DELETED);
  EXPECT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Twice", &gone), ERROR_FILE_NOT_FOUND);
}
