// The registry helpers beside the bare SQLite statement doing the same work on the same
// database file:
//   BM_ReadRegistryValue   vs BM_SqliteSelectValue:  one REG_DWORD read by key and name;
//   BM_WriteRegistryDword  vs BM_SqliteReplaceValue: one REG_DWORD written to an existing
//                          key, each its own transaction (WAL, synchronous=NORMAL).
// The bare statements work on a table of their own shaped like the registry's value table
// (key id, upper-cased name, name, type, data, unique on key and name), so the baseline
// does not depend on how the store lays out its rows. Compare the CPU columns: the goals
// are a read within 2x and a write within 1.3x of the bare statement.
//
// Every benchmark reads back what it worked on and fails when a value is not the one it
// wrote, so a figure cannot come from work that was skipped.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RegistryHelpers.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

constexpr const char16_t* kKey = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\us\\en";
constexpr int kDistinctValues = 1000;
constexpr std::int64_t kBareKeyId = 42;

// The value names the criteria writes use: build numbers.
std::vector<std::string> narrowNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kDistinctValues; ++i) names.push_back(std::to_string(1000 + i));
  return names;
}

std::vector<std::u16string> wideNames() {
  std::vector<std::u16string> names;
  for (const auto& n : narrowNames()) names.emplace_back(n.begin(), n.end());
  return names;
}

// The value the last of `iterations` writes left under name number `k`, where write i
// stores i under name i % kDistinctValues; nothing when no write reached that name.
std::optional<DWORD> lastWritten(std::int64_t iterations, int k) {
  if (iterations <= k) return std::nullopt;
  const std::int64_t rounds = (iterations - 1 - k) / kDistinctValues;
  return static_cast<DWORD>(k + rounds * kDistinctValues);
}

DWORD readHelper(const std::u16string& name, DWORD* type) {
  DWORD value = 0, size = sizeof value;
  const DWORD rc = ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey, name.c_str(), type,
                                     reinterpret_cast<BYTE*>(&value), &size, 0);
  return rc == ERROR_SUCCESS && size == sizeof value ? value : 0xFFFFFFFFu;
}

// A second connection to the machine's registry database, with the registry's settings,
// and a value table of its own.
class BareValues {
 public:
  explicit BareValues(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 5000);
    ok_ = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") &&
          exec("CREATE TABLE IF NOT EXISTS bench_vals(key INTEGER NOT NULL, uname TEXT NOT NULL,"
               " name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
               " UNIQUE(key, uname))") &&
          sqlite3_prepare_v2(db_,
                             "INSERT OR REPLACE INTO bench_vals(key, uname, name, type, data)"
                             " VALUES(?1, ?2, ?2, 4, ?3)",
                             -1, &replace_, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(db_, "SELECT type, data FROM bench_vals WHERE key = ?1 AND uname = ?2",
                             -1, &select_, nullptr) == SQLITE_OK;
  }
  ~BareValues() {
    sqlite3_finalize(replace_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }
  BareValues(const BareValues&) = delete;
  BareValues& operator=(const BareValues&) = delete;

  bool ok() const { return ok_; }

  bool write(const std::string& name, DWORD value) {
    sqlite3_bind_int64(replace_, 1, kBareKeyId);
    sqlite3_bind_text(replace_, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(replace_, 3, &value, sizeof value, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(replace_);
    sqlite3_reset(replace_);
    return rc == SQLITE_DONE;
  }

  // The stored value, or 0xFFFFFFFF when the row is missing or not a REG_DWORD.
  DWORD read(const std::string& name) {
    sqlite3_bind_int64(select_, 1, kBareKeyId);
    sqlite3_bind_text(select_, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
    DWORD value = 0xFFFFFFFFu;
    if (sqlite3_step(select_) == SQLITE_ROW && sqlite3_column_int64(select_, 0) == REG_DWORD &&
        sqlite3_column_bytes(select_, 1) == sizeof value)
      std::memcpy(&value, sqlite3_column_blob(select_, 1), sizeof value);
    sqlite3_reset(select_);
    return value;
  }

 private:
  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* replace_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  bool ok_ = false;
};

std::filesystem::path registryFile() {
  return nx::machine::registryPath(nx::machine::root());
}

// Creates the machine's registry database with its schema and lets go of it: the bare
// statements then work in the same file, beside the registry's own tables.
bool createRegistryFile() {
  const DWORD zero = 0;
  if (WriteRegistryDword(kKey, u"0", &zero, 0) != ERROR_SUCCESS) return false;
  nx::registry::resetConnection();
  return true;
}

void BM_ReadRegistryValue(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto names = wideNames();
  for (int i = 0; i < kDistinctValues; ++i) {
    const DWORD value = static_cast<DWORD>(i);
    if (WriteRegistryDword(kKey, names[i].c_str(), &value, 0) != ERROR_SUCCESS) {
      state.SkipWithError("cannot write the values");
      return;
    }
  }
  std::int64_t wrong = 0;
  int k = 0;
  for (auto _ : state) {
    DWORD type = 0;
    const DWORD value = readHelper(names[k], &type);
    wrong += (value != static_cast<DWORD>(k) || type != REG_DWORD);
    if (++k == kDistinctValues) k = 0;
  }
  nx::registry::resetConnection();
  if (wrong != 0) state.SkipWithError("a value read back was not the one stored");
}
BENCHMARK(BM_ReadRegistryValue);

void BM_SqliteSelectValue(benchmark::State& state) {
  nx::test::TempMachine machine;
  if (!createRegistryFile()) {
    state.SkipWithError("cannot create the registry");
    return;
  }
  BareValues bare(registryFile());
  const auto names = narrowNames();
  bool written = bare.ok();
  for (int i = 0; written && i < kDistinctValues; ++i) written = bare.write(names[i], static_cast<DWORD>(i));
  if (!written) {
    state.SkipWithError("cannot write the bare values");
    return;
  }
  std::int64_t wrong = 0;
  int k = 0;
  for (auto _ : state) {
    wrong += (bare.read(names[k]) != static_cast<DWORD>(k));
    if (++k == kDistinctValues) k = 0;
  }
  if (wrong != 0) state.SkipWithError("a value read back was not the one stored");
}
BENCHMARK(BM_SqliteSelectValue);

void BM_WriteRegistryDword(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto names = wideNames();
  const DWORD first = 0;
  if (WriteRegistryDword(kKey, u"0", &first, 0) != ERROR_SUCCESS) {
    state.SkipWithError("cannot create the key");
    return;
  }
  std::int64_t failed = 0;
  DWORD i = 0;
  int k = 0;
  for (auto _ : state) {
    const DWORD value = i++;
    failed += (WriteRegistryDword(kKey, names[k].c_str(), &value, 0) != ERROR_SUCCESS);
    if (++k == kDistinctValues) k = 0;
  }
  for (int n = 0; n < kDistinctValues && failed == 0; ++n) {
    DWORD type = 0;
    if (const auto expected = lastWritten(state.iterations(), n))
      failed += (readHelper(names[n], &type) != *expected || type != REG_DWORD);
  }
  nx::registry::resetConnection();
  if (failed != 0) state.SkipWithError("a write failed or did not store its value");
}
BENCHMARK(BM_WriteRegistryDword);

void BM_SqliteReplaceValue(benchmark::State& state) {
  nx::test::TempMachine machine;
  if (!createRegistryFile()) {
    state.SkipWithError("cannot create the registry");
    return;
  }
  BareValues bare(registryFile());
  if (!bare.ok()) {
    state.SkipWithError("cannot prepare the bare statements");
    return;
  }
  const auto names = narrowNames();
  std::int64_t failed = 0;
  DWORD i = 0;
  int k = 0;
  for (auto _ : state) {
    failed += !bare.write(names[k], i++);
    if (++k == kDistinctValues) k = 0;
  }
  for (int n = 0; n < kDistinctValues && failed == 0; ++n)
    if (const auto expected = lastWritten(state.iterations(), n))
      failed += (bare.read(names[n]) != *expected);
  if (failed != 0) state.SkipWithError("a write failed or did not store its value");
}
BENCHMARK(BM_SqliteReplaceValue);

}  // namespace

BENCHMARK_MAIN();
