// Records per second through the ETW logger into an enabled trace session, the cost of a
// record when no session listens, and the bare baselines underneath: TraceEvent on its
// own, and the file logger doing the same work (see filelog_bench.cpp).
#include <benchmark/benchmark.h>

#include <string>

#include "CLogging.h"
#include "ETWLogging.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/etw.h"

namespace {

// The provider that both session benchmarks enable in the "Bench" session and that the TraceEvent
// baseline registers its one event class under.
constexpr GUID kProvider = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
constexpr std::uint64_t kSessionBytes = 1ull << 30;  // large enough that nothing is dropped

// Counts the events the "Bench" session wrote to its log file. It returns 0 when the session or
// its file cannot be found, so a lost session fails the equality check in BM_EtwRecordIntoSession
// instead of passing it.
std::size_t sessionRecords() {
  const auto session = nx::etw::findSession("Bench");
  if (!session) return 0;
  const auto file = nx::etw::readTraceFile(session->logFile);
  return file ? file->records.size() : 0;
}

// Register runs only when InitEx returned 0, by the short-circuit of ||. On either failure the
// benchmark is marked skipped and the caller returns before its timed loop.
bool prepareLogger(ETWLogging::CETWLogging& logger, benchmark::State& state) {
  if (logger.InitEx(nullptr, u"Bench", nullptr, nullptr, nullptr) != 0 || logger.Register() != 0) {
    state.SkipWithError("the logger did not initialise");
    return false;
  }
  return true;
}

// The session is started and the provider enabled before the logger registers. The SessionHandle
// check then confirms that the enable reached the logger. A zero handle would make the loop time
// the no-session path under this benchmark's name.
void BM_EtwRecordIntoSession(benchmark::State& state) {
  nx::test::TempMachine machine;
  nx::etw::startSession("Bench", {}, kSessionBytes);
  nx::etw::enableProvider("Bench", kProvider, 1, 0);
  ETWLogging::CETWLogging logger;
  if (!prepareLogger(logger, state)) return;
  if (logger.SessionHandle() == 0) {
    state.SkipWithError("the session did not enable the provider");
    return;
  }
  // state.range(0) is the text length in characters: 40 or 400, from the registration below.
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(logger.LogText(u"bench.cpp", u"BM_EtwRecordIntoSession", 42, 3, text.c_str()));
  // Outside the timed loop: every record became an event.
  if (sessionRecords() != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("the session did not receive every record");
  state.SetItemsProcessed(state.iterations());
}
// The two Args run the benchmark once with a 40-character text and once with a 400-character text,
// reported in microseconds.
BENCHMARK(BM_EtwRecordIntoSession)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_EtwRecordWithoutSession(benchmark::State& state) {
  nx::test::TempMachine machine;
  ETWLogging::CETWLogging logger;
  if (!prepareLogger(logger, state)) return;
  const std::u16string text(40, u'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(logger.LogText(u"bench.cpp", u"BM_EtwRecordWithoutSession", 42, 3, text.c_str()));
  // Checked after the loop: a nonzero handle means something enabled the provider, so the numbers
  // would not show the cost of a record that no session receives.
  if (logger.SessionHandle() != 0) state.SkipWithError("a session listened");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EtwRecordWithoutSession);

// The layer underneath alone: one prepared event of the same size per iteration.
void BM_TraceEventBaseline(benchmark::State& state) {
  nx::test::TempMachine machine;
  nx::etw::startSession("Bench", {}, kSessionBytes);
  nx::etw::enableProvider("Bench", kProvider, 1, 0);
  // session is filled in by the callback when a WMI_ENABLE_EVENTS request arrives. It stays 0 if
  // no enable request comes, and TraceEvent is then handed a 0 handle.
  TRACEHANDLE session = 0, registration = 0;
  GUID eventClass = kProvider;
  TRACE_GUID_REGISTRATION reg{&eventClass, nullptr};
  // A lambda that captures nothing converts to the plain function pointer that RegisterTraceGuidsW
  // takes. context is the &session passed as the request context.
  auto callback = [](WMIDPREQUESTCODE code, PVOID context, ULONG*, PVOID buffer) -> ULONG {
    if (code == WMI_ENABLE_EVENTS) *static_cast<TRACEHANDLE*>(context) = GetTraceLoggerHandle(buffer);
    return 0;
  };
  RegisterTraceGuidsW(callback, &session, &kProvider, 1, &reg, nullptr, nullptr, &registration);
  const std::string context(120, 'c');
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  // The header is followed directly by two MOF_FIELDs. WNODE_FLAG_USE_MOF_PTR makes ETW read those
  // fields as pointer and length pairs, not as inline data. Size therefore covers the header and
  // both fields.
  struct {
    EVENT_TRACE_HEADER header;
    MOF_FIELD fields[2];
  } event{};
  event.header.Size = sizeof event;
  event.header.Flags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
  // Only the addresses of context and text go into the event, so both strings must live until the
  // loop ends; they are declared in this scope.
  event.fields[0] = {reinterpret_cast<std::uintptr_t>(context.data()), static_cast<ULONG>(context.size()), 0};
  event.fields[1] = {reinterpret_cast<std::uintptr_t>(text.data()), static_cast<ULONG>(text.size()), 0};
  for (auto _ : state) {
    if (TraceEvent(session, &event.header) != ERROR_SUCCESS) {
      state.SkipWithError("TraceEvent failed");
      break;
    }
  }
  UnregisterTraceGuids(registration);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceEventBaseline)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

// The file logger writing the same records, side by side.
void BM_FileLoggerSameRecord(benchmark::State& state) {
  nx::test::TempMachine machine;
  ETWLogging::CLogging logger;
  if (logger.Init(u"Bench", nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  // 10485760 is 10 * 1024 * 1024, the same limit that filelog_bench.cpp passes.
  logger.SetMaxSize(10485760);
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(logger.LogText(u"bench.cpp", u"BM_FileLoggerSameRecord", 42, 3, text.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileLoggerSameRecord)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, which parses the benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();
