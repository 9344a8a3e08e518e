// `nxmachine reg import` of a script with 10,000 values, beside SQLite doing the same inserts
// in one transaction: through the sqlite3 command-line tool (a process reading SQL text, as
// the import is a process reading a script) and through the C API in-process (the floor).
// Each run starts from an empty key or database and is checked to have stored every value.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

constexpr int kKeys = 100;
// 100 keys of 100 values each. Every check compares the stored rows against kKeys * kValuesPerKey
// = 10,000.
constexpr int kValuesPerKey = 100;  // 10,000 values in all

std::string keyName(int k) { return "Key" + std::to_string(k); }
std::string valueName(int v) { return "Value" + std::to_string(v); }
// The data is unique across all values. For example, key 3 and value 7 give "data 307", since 3 *
// 100 + 7 = 307.
std::string valueData(int k, int v) { return "data " + std::to_string(k * kValuesPerKey + v); }

// The script regedit would write, in UTF-16LE with its byte-order mark.
void writeScript(const std::filesystem::path& file) {
  std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n";
  // Widens each char to one UTF-16 unit. That is correct only for ASCII, and every name and datum
  // here is ASCII.
  auto append = [&text](const std::string& ascii) { text.append(ascii.begin(), ascii.end()); };
  for (int k = 0; k < kKeys; ++k) {
    append("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\" + keyName(k) + "]\r\n");
    for (int v = 0; v < kValuesPerKey; ++v)
      append("\"" + valueName(v) + "\"=\"" + valueData(k, v) + "\"\r\n");
    append("\r\n");
  }
  std::ofstream os(file, std::ios::binary);
  // FF FE is the UTF-16LE byte-order mark. Each unit is then written low byte first, so 'A' (0x41)
  // becomes 41 00.
  os.put('\xFF').put('\xFE');
  for (char16_t c : text) os.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
}

// UTF-16LE bytes of the text and its terminator, as hex for an SQL blob literal.
std::string utf16Hex(const std::string& ascii) {
  // Each char gives two hex digits followed by a "00" high byte, and "0000" adds the terminator.
  // For example, "da" gives "6400" + "6100" + "0000".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : ascii) {
    out += kDigits[(c >> 4) & 0xF];
    out += kDigits[c & 0xF];
    out += "00";
  }
  return out + "0000";
}

// One schema shared by the SQL script and the API benchmark, so both build the same tables. vals
// is unique on (key, uname), where uname holds the upper-cased name.
constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " path TEXT NOT NULL UNIQUE, name TEXT NOT NULL);"
    "CREATE TABLE vals(key INTEGER NOT NULL, uname TEXT NOT NULL, name TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, uname));";

std::string upper(std::string s) {
  // The cast to unsigned char is needed because std::toupper on a negative char value is
  // undefined.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The same rows as SQL text in one transaction: a key row, then its values.
void writeSql(const std::filesystem::path& file) {
  std::ofstream os(file);
  // Uses the same WAL and synchronous=NORMAL settings as the API benchmark, so both runs commit
  // under the same durability.
  os << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n" << kSchema << "\nBEGIN;\n";
  for (int k = 0; k < kKeys; ++k) {
    // Key ids are given explicitly as 1 to 100, and each value row refers to its key by that id.
    // For k = 0 the row is (1, 0, 'BENCH\KEY0', 'Key0').
    os << "INSERT INTO keys(id, parent, path, name) VALUES(" << k + 1 << ", 0, 'BENCH\\"
       << upper(keyName(k)) << "', '" << keyName(k) << "');\n";
    for (int v = 0; v < kValuesPerKey; ++v)
      os << "INSERT INTO vals VALUES(" << k + 1 << ", '" << upper(valueName(v)) << "', '"
         << valueName(v) << "', 1, X'" << utf16Hex(valueData(k, v)) << "');\n";
  }
  os << "COMMIT;\n";
}

// Returns -1 if opening, preparing or stepping fails. -1 never equals 10,000, so the caller
// reports a failure. sqlite3_finalize and sqlite3_close accept a null pointer as a no-op.
std::int64_t countRows(const std::filesystem::path& db, const char* sql) {
  sqlite3* handle = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(handle);
  return n;
}

bool run(const std::string& command) {
  const int status = std::system(command.c_str());
  // -1 means the shell could not be started. WIFEXITED and WEXITSTATUS decode the wait status, so
  // a non-zero exit or death by a signal counts as failure.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The single quotes make the shell take spaces in the path as part of one argument.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void removeDatabase(const std::filesystem::path& db) {
  // WAL mode leaves -wal and -shm files beside the database, and all three must go for the next
  // run to start empty. The error_code overload keeps a missing file from throwing.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    std::filesystem::remove(db.string() + suffix, ec);
  }
}

void BM_NxmachineRegImport(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto script = machine.root().parent_path() / "bench.reg";
  // The script is written once, outside the timed loop. Inside the loop only the delete and reset
  // are paused, so each timed iteration is one whole import process.
  writeScript(script);
  const std::string command = quoted(nx::test::binaryDir() / "tools" / "nxmachine") +
                              " reg import " + quoted(script) + " >/dev/null";
  const auto registry = nx::machine::registryPath(machine.root());
  for (auto _ : state) {
    state.PauseTiming();
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Bench");
    nx::registry::resetConnection();
    state.ResumeTiming();
    if (!run(command)) {
      state.SkipWithError("nxmachine reg import failed");
      break;
    }
  }
  // The values of the keys below HKLM\SOFTWARE (id 4) \BENCH (names are UTF-16BE blobs).
  const auto stored = countRows(
      registry,
      "SELECT count(*) FROM vals WHERE key IN (SELECT id FROM keys WHERE parent = (SELECT id"
      " FROM keys WHERE parent = 4 AND uname = X'00420045004E00430048'))");
  // Each iteration deletes the subtree before importing, so this count reflects only the last
  // import.
  if (stored != kKeys * kValuesPerKey) state.SkipWithError("the import did not store every value");
  state.counters["values"] = static_cast<double>(stored);
  std::filesystem::remove(script);
}
// UseRealTime is needed because the work runs in a child process. This process's CPU time would
// leave the child's work out.
BENCHMARK(BM_NxmachineRegImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3ToolOneTransaction(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto sql = machine.root().parent_path() / "bench.sql";
  const auto db = machine.root().parent_path() / "bench.db";
  writeSql(sql);
  // The tool reads the SQL from standard input. Its output is discarded so that printing does not
  // enter the timing.
  const std::string command = "sqlite3 " + quoted(db) + " < " + quoted(sql) + " >/dev/null";
  for (auto _ : state) {
    state.PauseTiming();
    removeDatabase(db);
    state.ResumeTiming();
    if (!run(command)) {
      state.SkipWithError("the sqlite3 command-line tool failed (Debian package sqlite3)");
      break;
    }
  }
  const auto stored = countRows(db, "SELECT count(*) FROM vals");
  // Removing the database before every iteration means this count reflects a single run of the
  // script.
  if (stored != kKeys * kValuesPerKey) state.SkipWithError("sqlite3 did not store every row");
  state.counters["values"] = static_cast<double>(stored);
  removeDatabase(db);
  std::filesystem::remove(sql);
}
BENCHMARK(BM_Sqlite3ToolOneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the inserts through prepared statements in this process.
void BM_SqliteApiOneTransaction(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto db = machine.root().parent_path() / "api.db";
  // Opening the database, creating the schema and preparing both statements fall inside the timed
  // region, as they do for the sqlite3 tool running the script.
  for (auto _ : state) {
    state.PauseTiming();
    removeDatabase(db);
    state.ResumeTiming();
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(handle, kSchema, nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* key = nullptr;
    sqlite3_stmt* value = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO keys(id, parent, path, name) VALUES(?1, 0, ?2, ?3)",
                       -1, &key, nullptr);
    sqlite3_prepare_v2(handle, "INSERT INTO vals VALUES(?1, ?2, ?3, 1, ?4)", -1, &value, nullptr);
    for (int k = 0; k < kKeys; ++k) {
      const auto name = keyName(k);
      const auto path = "BENCH\\" + upper(name);
      sqlite3_bind_int(key, 1, k + 1);
      // SQLITE_TRANSIENT makes SQLite copy the bytes. This is needed because path, name and the
      // value strings are locals destroyed at the end of each iteration.
      sqlite3_bind_text(key, 2, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(key, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(key);
      sqlite3_reset(key);
      for (int v = 0; v < kValuesPerKey; ++v) {
        const auto vname = valueName(v);
        const auto uname = upper(vname);
        const auto data = valueData(k, v);
        std::u16string wide(data.begin(), data.end());
        sqlite3_bind_int(value, 1, k + 1);
        sqlite3_bind_text(value, 2, uname.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(value, 3, vname.c_str(), -1, SQLITE_TRANSIENT);
        // The length (size + 1) * 2 includes the UTF-16 terminator, which matches the trailing
        // "0000" of utf16Hex. For example, "data 0" is 6 units plus 1, giving 14 bytes.
        sqlite3_bind_blob(value, 4, wide.c_str(), static_cast<int>((wide.size() + 1) * 2),
                          SQLITE_TRANSIENT);
        sqlite3_step(value);
        sqlite3_reset(value);
      }
    }
    sqlite3_finalize(key);
    sqlite3_finalize(value);
    // All 10,100 inserts commit here in the one transaction opened by BEGIN.
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }
  const auto stored = countRows(db, "SELECT count(*) FROM vals");
  if (stored != kKeys * kValuesPerKey) state.SkipWithError("the API did not store every row");
  state.counters["values"] = static_cast<double>(stored);
  removeDatabase(db);
}
// UseRealTime keeps the three benchmarks comparable with the two that run child processes.
BENCHMARK(BM_SqliteApiOneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
