// One record through the rotating file logger (open the current log file, append one line,
// close it, under the machine-wide mutex) beside the bare C baseline doing the same file
// work: fopen, fwrite of a line of the same length, fclose. Both write into the same log
// folder of a temporary machine, and both check afterwards that the files grew by exactly
// what was written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "CLogging.h"
#include "FileLogLine.h"
#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kByteOrderMarkBytes = 2;

// Bytes and number of the files of `folder` that end in ".log".
struct LogBytes {
  std::uintmax_t bytes = 0;
  std::uintmax_t files = 0;
};

LogBytes logBytes(const fs::path& folder) {
  LogBytes total;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".log") continue;
    total.bytes += it->file_size(ec);
    ++total.files;
  }
  return total;
}

// The bytes of the line the logger writes for `text` with its default options.
std::size_t loggerLineBytes(const ETWLogging::CLogging& logger, const std::u16string& text,
                            const std::u16string& executable) {
  ETWLogging::internal::FileLogLineFields fields;
  GetLocalTime(&fields.time);  // a four-digit year, as the records carry
  fields.severity = 3;
  fields.options = logger.GetOptions();
  fields.executable = executable.c_str();
  fields.text = text.c_str();
  return ETWLogging::internal::BuildFileLogLine(fields)->size() * sizeof(char16_t);
}

// A machine with a started logger, whose rotation keeps every file for the whole run.
struct LoggerOnMachine {
  nx::test::TempMachine machine;
  ETWLogging::CLogging logger;
  fs::path folder;
  bool started = false;

  LoggerOnMachine() {
    started = logger.Init(u"Bench", nullptr, nullptr, nullptr) == 0;
    logger.SetMaxSize(10485760);  // rotation happens, but rarely
    logger.SetMaxEntries(100);    // and never comes back to a file written in this run
    if (started) folder = *nx::machine::hostPath(logger.LogFolder());
  }
};

// The executable's file name, as the logger's lines carry it.
std::u16string executableName() {
  char16_t buffer[1024];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 1024);
  const std::u16string full(buffer, n);
  return full.substr(full.rfind(u'\\') + 1);
}

void BM_FileLoggerRecord(benchmark::State& state) {
  LoggerOnMachine on;
  if (!on.started) {
    state.SkipWithError("Init failed");
    return;
  }
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
  // The first record makes the folder and the first file.
  on.logger.LogText(u"bench.cpp", u"BM_FileLoggerRecord", 42, 3, text.c_str());
  const LogBytes before = logBytes(on.folder);
  for (auto _ : state) {
    const DWORD result = on.logger.LogText(u"bench.cpp", u"BM_FileLoggerRecord", 42, 3, text.c_str());
    benchmark::DoNotOptimize(result);
  }
  const LogBytes after = logBytes(on.folder);
  const std::uintmax_t expected = state.iterations() * loggerLineBytes(on.logger, text, executableName()) +
                                  (after.files - before.files) * kByteOrderMarkBytes;
  if (after.bytes - before.bytes != expected) state.SkipWithError("the log files did not grow by the records");
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(state.range(0)) * 2);
}
BENCHMARK(BM_FileLoggerRecord)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

// The baseline: the C library appending a line of the logger's length to a file in the
// same folder, opening and closing it per record.
void BM_CBaselineRecord(benchmark::State& state) {
  LoggerOnMachine on;
  if (!on.started) {
    state.SkipWithError("Init failed");
    return;
  }
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
  on.logger.LogText(u"bench.cpp", u"BM_CBaselineRecord", 42, 3, text.c_str());  // makes the folder
  const std::string line(loggerLineBytes(on.logger, text, executableName()), 'x');
  const fs::path file = on.folder / "baseline.log";
  const LogBytes before = logBytes(on.folder);
  for (auto _ : state) {
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) {
      state.SkipWithError("fopen failed");
      return;
    }
    benchmark::DoNotOptimize(std::fwrite(line.data(), 1, line.size(), f));
    std::fclose(f);
  }
  const LogBytes after = logBytes(on.folder);
  if (after.bytes - before.bytes != state.iterations() * line.size())
    state.SkipWithError("the file did not grow by the records");
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(state.range(0)) * 2);
}
BENCHMARK(BM_CBaselineRecord)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_FileLoggerDroppedByThreshold(benchmark::State& state) {
  nx::test::TempMachine machine;
  ETWLogging::CLogging logger;
  if (logger.Init(u"Bench", nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(logger.Log(1, u"f", u"F", 1, u"dropped %d", 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileLoggerDroppedByThreshold);

}  // namespace

BENCHMARK_MAIN();
