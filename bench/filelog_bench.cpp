// Records per second through the rotating file logger: each record opens the current log
// file, appends one line and closes it again under the machine-wide mutex.
#include <benchmark/benchmark.h>

#include "CLogging.h"
#include "TempMachine.h"

namespace {

void BM_FileLoggerRecord(benchmark::State& state) {
  nx::test::TempMachine machine;
  ETWLogging::CLogging logger;
  if (logger.Init(u"Bench", nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  logger.SetMaxSize(10485760);  // rotation happens, but rarely
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
  for (auto _ : state) {
    const DWORD result = logger.LogText(u"bench.cpp", u"BM_FileLoggerRecord", 42, 3, text.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(state.range(0)) * 2);
}
BENCHMARK(BM_FileLoggerRecord)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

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
