// One record through the log stream (lock, four fields, insertions, delivery, rewind) into
// a logger that discards it: the cost the stream adds to every log call of the tool.
#include <benchmark/benchmark.h>

#include <type_traits>

#include "LogCapture.h"
#include "LogRecord.h"
#include "NullLogger.h"
#include "TempMachine.h"

namespace {

// Accepts every record and keeps nothing. `Extended` picks the stream's delivery: LogEx
// with the finished text, or Log with "%s" and the text as its argument.
template <bool Extended>
class DiscardingLogger
    : public std::conditional_t<Extended, nx::test::NullExtendedLogger, nx::test::NullLogger> {
 public:
  DWORD Log(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR format, ...) override {
    benchmark::DoNotOptimize(format);
    return 0;
  }
  DWORD LogText(LPCWSTR, LPCWSTR, DWORD, DWORD, LPCWSTR text) override {
    benchmark::DoNotOptimize(text);
    return 0;
  }
};

class DiscardingExtendedLogger : public DiscardingLogger<true> {
 public:
  DWORD LogEx(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR text) override {
    benchmark::DoNotOptimize(text);
    return 0;
  }
};

template <class Logger>
void BM_RecordThroughStream(benchmark::State& state) {
  nx::test::TempMachine machine;
  nx::test::ResetProcessLogging(new nx::test::OneLoggerBuilder(new Logger));
  DWORD code = 0;
  for (auto _ : state) {
    ETWLogging::LogRecord(ETWLogging::LOG_ERROR, 120, u"CNxOCRollback::ExecuteRollBack",
                          u"NxOCRollBack")
        << "Roll back error: " << code++;
  }
  nx::test::ResetProcessLogging();
}

BENCHMARK(BM_RecordThroughStream<DiscardingExtendedLogger>)->Name("RecordThroughStream/LogEx");
BENCHMARK(BM_RecordThroughStream<DiscardingLogger<false>>)->Name("RecordThroughStream/Log%s");

}  // namespace

BENCHMARK_MAIN();
