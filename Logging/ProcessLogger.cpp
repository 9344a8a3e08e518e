/*
 * Builds the process-wide logger holder once, through InitOnceExecuteOnce, by asking the process
 * builder for a logger and then registering the foundation bridge handler so the foundation
 * library's messages reach that logger. The finished holder is published through an atomic
 * pointer: GetProcessLogger and IsLogSeverityEnabled build it on demand, while PeekProcessLogger
 * only reads it. LogFormatted writes through the holder's logger. It prefers the extended
 * interface's own threshold and formatting, and otherwise formats and cuts the text itself.
 * Teardown unregisters the bridge before deleting the logger, and the test hooks reset holder,
 * builder and guard so the next call builds anew.
 */
#include "ProcessLogger.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "DefaultLogBuilder.h"
#include "GraniteLogger.h"
#include "WideFormat.h"
#include "nxwin/errors.h"
#include "nxwin/modules.h"
#include "nxwin/sync.h"

namespace ETWLogging {

namespace {

// The program's own module, from the address of one of its functions, without a reference.
HMODULE ownModule() {
  // On failure the handle stays null. Because the reference count is left unchanged, no
  // FreeLibrary is owed for it.
  HMODULE handle = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ownModule), &handle);
  return handle;
}

// g_once lets buildHolder finish only once. g_holder is atomic so other threads see the completed
// holder. g_builder is created lazily by GetProcessLogBuilder.
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
std::atomic<LoggerHolder*> g_holder{nullptr};
CLogBuilderIf* g_builder = nullptr;

// Longest text that LogFormatted passes whole to a logger without the extended interface,
// and what a longer one is cut to.
constexpr std::size_t kFormattedLimitChars = 4160;
// Example: a 5000-unit text exceeds 4160 and is cut to its first 2080 units, while a 4160-unit
// text passes whole.
constexpr std::size_t kFormattedCutChars = 2080;

// Carries GetProcessLogger's five arguments through the single PVOID parameter of
// InitOnceExecuteOnce.
struct BuildArguments {
  LPCWSTR sessionName;
  LPCWSTR group;
  HMODULE module;
  LPCWSTR host;
  DWORD mechanism;
};

// Returning TRUE completes the guard and publishes the holder even when no logger was built
// (logger stays null); returning FALSE leaves the guard open for a retry.
BOOL buildHolder(PINIT_ONCE, PVOID parameter, PVOID*) {
  const auto& args = *static_cast<const BuildArguments*>(parameter);
  std::unique_ptr<LoggerHolder> holder(new (std::nothrow) LoggerHolder);
  // No holder now; the next call tries again.
  if (!holder) return FALSE;

  // The extended builder is tried first because only it takes the session name. If the builder is
  // not extended or BuildEx fails, the plain Build runs without it.
  CLogBuilderIf* builder = GetProcessLogBuilder();
  CLoggingIf* logger = nullptr;
  bool built = false;
  if (auto* ex = dynamic_cast<CLogBuilderIf_ex*>(builder))
    built = ex->BuildEx(args.sessionName, args.group, args.module, args.host, args.mechanism,
                        logger, nullptr);
  if (!built)
    built = builder->Build(args.group, args.module, args.host, args.mechanism, logger, nullptr);

  if (built && logger) {
    holder->logger = logger;
    Granite::ILoggingHandler* bridge = &internal::ProcessLoggerBridge();
    // A refusal, because another non-default handler holds the slot, leaves holder->handler null,
    // so teardown never unregisters a handler this holder did not register.
    if (Granite::CLogger::RegisterHandler(bridge) == 0) {
      Granite::ILoggingHandler* previous = holder->handler;
      holder->handler = bridge;
      if (previous && previous != bridge) Granite::CLogger::UnregisterHandler(previous);
    }
  }
  // Ownership passes to g_holder; DestroyProcessLoggerHolder deletes it together with its logger.
  g_holder.store(holder.release());
  return TRUE;
}

}  // namespace

namespace internal {

void DestroyProcessLoggerHolder() {
  LoggerHolder* holder = g_holder.load();
  if (!holder) return;
  // The holder stays visible while its handler is unregistered, so that a refusal the
  // unregistration reports through the bridge still reaches the logger.
  if (holder->handler) Granite::CLogger::UnregisterHandler(holder->handler);
  g_holder.store(nullptr);
  delete holder->logger;
  delete holder;
}

void DestroyProcessLogBuilder() {
  delete g_builder;
  g_builder = nullptr;
}

}  // namespace internal

// Process-wide defaults, set at static initialisation; module is resolved there from this
// program's own code address.
LPCWSTR sessionName = nullptr;
LPCWSTR group = u"_no_group";
HMODULE module = ownModule();
LPCWSTR host = u"_no_host";
DWORD mechanism = 0;

LoggerHolder* GetProcessLogger(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
                               DWORD mechanism) {
  BuildArguments args{sessionName, group, module, host, mechanism};
  // Arguments matter only on the run that completes the guard; later calls return the same holder,
  // and g_holder stays null while no run has succeeded.
  InitOnceExecuteOnce(&g_once, &buildHolder, &args, nullptr);
  return g_holder.load();
}

LoggerHolder* PeekProcessLogger() { return g_holder.load(); }

CLogBuilderIf* GetProcessLogBuilder() {
  if (!g_builder) g_builder = new CDefaultLogBuilder;
  return g_builder;
}

DWORD LogFormatted(LoggerHolder* holder, DWORD severity, LPCWSTR file, LPCWSTR function,
                   DWORD line, LPCWSTR format, ...) {
  // 1627 is returned when there is no holder, or the holder has no logger.
  if (!holder || !holder->logger) return ERROR_FUNCTION_FAILED;
  CLoggingIf* logger = holder->logger;
  // A non-zero result from Register is passed back as it stands, and nothing is written.
  if (const DWORD result = logger->Register()) return result;

  va_list args;
  // The extended logger applies its own threshold and formatting with no length cut, and this path
  // returns 0 whether or not the message passed.
  if (auto* ex = dynamic_cast<CLoggingIf_ex*>(logger)) {
    if (ex->IsSeverityEnabled(severity)) {
      va_start(args, format);
      ex->LogV(severity, file, function, line, format, args);
      va_end(args);
    }
    return 0;
  }

  if (const DWORD result = logger->Register()) return result;
  std::u16string text;
  va_start(args, format);
  nx::format::vappend(text, format, args);
  va_end(args);
  // Only this path formats here, so only it cuts long text.
  if (text.size() > kFormattedLimitChars) text.resize(kFormattedCutChars);
  return logger->LogText(file, function, line, severity, text.c_str());
}

bool IsLogSeverityEnabled(DWORD severity) {
  LoggerHolder* holder = GetProcessLogger(sessionName, group, module, host, mechanism);
  // Builds the holder with the process-wide parameters if no call has yet.
  return holder && holder->logger && holder->logger->IsSeverityEnabled(severity);
}

namespace testing {

void ResetProcessLoggerForTesting() {
  internal::DestroyProcessLoggerHolder();
  internal::DestroyProcessLogBuilder();
  // The holder is destroyed before the builder, and the guard is re-armed last so a new build
  // starts from a clean state.
  g_once = INIT_ONCE_STATIC_INIT;
}

void SetProcessLogBuilderForTesting(CLogBuilderIf* builder) {
  internal::DestroyProcessLogBuilder();
  g_builder = builder;
}

}  // namespace testing

}  // namespace ETWLogging
