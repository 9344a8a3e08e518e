// The registry helpers against the database underneath them: a plain REG_DWORD written
// by WriteRegistryDword on an existing key, the same value read back by ReadRegistryValue,
// and a bare SQLite autocommit insert of the same rows into a table of our own with the
// registry's pragmas (WAL, synchronous=NORMAL). The write should cost at most three bare
// inserts. Each benchmark runs on a fresh temporary machine.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RegistryHelpers.h"
#include "TempMachine.h"
#include "nxwin/registry.h"

namespace {

constexpr const char16_t* kKey = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\us\\en";
constexpr int kDistinctValues = 1000;

// The value names the criteria writes use: build numbers.
std::vector<std::u16string> valueNames() {
  std::vector<std::u16string> names;
  for (int i = 0; i < kDistinctValues; ++i) {
    const std::string n = std::to_string(1000 + i);
    names.emplace_back(n.begin(), n.end());
  }
  return names;
}

void BM_WriteRegistryDword(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto names = valueNames();
  const DWORD first = 0;
  if (WriteRegistryDword(kKey, names[0].c_str(), &first, 0) != 0) {
    state.SkipWithError("cannot create the key");
    return;
  }
  DWORD i = 0;
  for (auto _ : state) {
    const DWORD value = i;
    benchmark::DoNotOptimize(WriteRegistryDword(kKey, names[i % kDistinctValues].c_str(), &value, 0));
    ++i;
  }
  nx::registry::resetConnection();
}
BENCHMARK(BM_WriteRegistryDword);

void BM_ReadRegistryValue(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto names = valueNames();
  for (int i = 0; i < kDistinctValues; ++i) {
    const DWORD value = static_cast<DWORD>(i);
    if (WriteRegistryDword(kKey, names[i].c_str(), &value, 0) != 0) {
      state.SkipWithError("cannot write the values");
      return;
    }
  }
  DWORD i = 0;
  for (auto _ : state) {
    DWORD type = 0, value = 0, size = sizeof value;
    benchmark::DoNotOptimize(ReadRegistryValue(HKEY_LOCAL_MACHINE, kKey,
                                               names[i % kDistinctValues].c_str(), &type,
                                               reinterpret_cast<BYTE*>(&value), &size, 0));
    ++i;
  }
  nx::registry::resetConnection();
}
BENCHMARK(BM_ReadRegistryValue);

// The floor: one prepared INSERT OR REPLACE per row, each its own transaction.
void BM_SqliteAutocommitInsert(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto file = machine.root() / "bare.db";
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("cannot open the database");
    sqlite3_close(db);
    return;
  }
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,"
               " data BLOB, PRIMARY KEY(key, name))",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(1, ?1, 4, ?2)", -1,
                     &insert, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < kDistinctValues; ++i) names.push_back(std::to_string(1000 + i));
  DWORD i = 0;
  for (auto _ : state) {
    const DWORD value = i;
    sqlite3_bind_text(insert, 1, names[i % kDistinctValues].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, &value, sizeof value, SQLITE_TRANSIENT);
    benchmark::DoNotOptimize(sqlite3_step(insert));
    sqlite3_reset(insert);
    ++i;
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteAutocommitInsert);

}  // namespace

BENCHMARK_MAIN();
