// One record through the log stream (lock, four fields, insertions, delivery, rewind) into
// a logger that discards it: the cost the stream adds to every log call of the tool.
#include <benchmark/benchmark.h>

#include "GraniteLogger.h"
#include "LogRecord.h"
#include "LogStream.h"
#include "ProcessLogger.h"
#include "TempMachine.h"

namespace {

// Accepts every record and keeps nothing. `Extended` picks the stream's delivery: LogEx
// with the finished text, or Log with "%s" and the text as its argument.
template <bool Extended>
class DiscardingLogger : public std::conditional_t<Extended, ETWLogging::CLoggingIf_ex,
                                                   ETWLogging::CLoggingIf> {
 public:
  DWORD Init(LPCWSTR, HMODULE, LPCWSTR, ETWLogging::LoggingConfigListenerIf*) override {
    return 0;
  }
  DWORD Register() override { return 0; }
  DWORD GetComponentPath(std::u16string&) override { return 0; }
  DWORD GetGroupName(std::u16string&) override { return 0; }
  DWORD Uninit() override { return 0; }
  void SetEnabled(bool) override {}
  bool IsEnabled() override { return true; }
  DWORD Log(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR format, ...) override {
    benchmark::DoNotOptimize(format);
    return 0;
  }
  DWORD LogText(LPCWSTR, LPCWSTR, DWORD, DWORD, LPCWSTR text) override {
    benchmark::DoNotOptimize(text);
    return 0;
  }
  bool IsSeverityEnabled(DWORD) override { return true; }
  void SetMaxEntries(DWORD) override {}
  DWORD GetMaxEntries() override { return 0; }
  void SetMaxSize(DWORD) override {}
  DWORD GetMaxSize() override { return 0; }
  void SetSeverity(DWORD) override {}
  DWORD GetSeverity() override { return 0; }
  DWORD AddRef() override { return 0; }
  DWORD Release() override { return 0; }
};

class DiscardingExtendedLogger : public DiscardingLogger<true> {
 public:
  DWORD InitEx(LPCWSTR, LPCWSTR, HMODULE, LPCWSTR, ETWLogging::LoggingConfigListenerIf*) override {
    return 0;
  }
  DWORD LogEx(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR text) override {
    benchmark::DoNotOptimize(text);
    return 0;
  }
  DWORD LogV(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, va_list) override { return 0; }
  DWORD LogF(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, ...) override { return 0; }
  DWORD OnControl(DWORD, PVOID) override { return 0; }
  void SetEventGuid() override {}
  DWORD GetModuleNamePart(std::u16string&, HMODULE, bool) override { return 0; }
  void BuildComponentPath() override {}
  DWORD Unregister() override { return 0; }
  DWORD Stop() override { return 0; }
  DWORD SeverityToLevel(DWORD s) override { return s; }
  void FillRecord(LPCWSTR, LPCWSTR, DWORD, ETWLogging::internal::ETWEventContext&) override {}
};

class OneLoggerBuilder : public ETWLogging::CLogBuilderIf {
 public:
  explicit OneLoggerBuilder(ETWLogging::CLoggingIf* logger) : logger_(logger) {}
  bool Build(LPCWSTR, HMODULE, LPCWSTR, DWORD, ETWLogging::CLoggingIf*& out,
             Granite::CRegKey*) override {
    out = logger_;
    return true;
  }

 private:
  ETWLogging::CLoggingIf* logger_;
};

void install(ETWLogging::CLoggingIf* logger) {
  ETWLogging::testing::ResetLogStreamForTesting();
  ETWLogging::testing::ResetProcessLoggerForTesting();
  Granite::testing::ResetHandlerSlotForTesting();
  ETWLogging::testing::SetProcessLogBuilderForTesting(new OneLoggerBuilder(logger));
}

template <class Logger>
void BM_RecordThroughStream(benchmark::State& state) {
  nx::test::TempMachine machine;
  install(new Logger);
  DWORD code = 0;
  for (auto _ : state) {
    ETWLogging::LogRecord(ETWLogging::LOG_ERROR, 120, u"CNxOCRollback::ExecuteRollBack",
                          u"NxOCRollBack")
        << "Roll back error: " << code++;
  }
  install(nullptr);
  ETWLogging::testing::SetProcessLogBuilderForTesting(nullptr);
}

BENCHMARK(BM_RecordThroughStream<DiscardingExtendedLogger>)->Name("RecordThroughStream/LogEx");
BENCHMARK(BM_RecordThroughStream<DiscardingLogger<false>>)->Name("RecordThroughStream/Log%s");

}  // namespace

BENCHMARK_MAIN();
