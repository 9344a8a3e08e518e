/*
 * Installs a process builder whose loggers record into a State shared with this capture, and lets
 * the test read that State back. The capture, its builder and every logger the builder makes hold
 * the same State through a shared_ptr. A logger the process still keeps therefore stays valid
 * after the capture is destroyed. The mutex in State guards the records, build requests, threshold
 * and failure switch, and every accessor takes it.
 */
#include "LogCapture.h"

#include <cstdarg>
#include <mutex>

#include "GraniteLogger.h"
#include "LogStream.h"
#include "NullLogger.h"
#include "ProcessLogger.h"
#include "WideFormat.h"
#include "nxwin/text.h"

namespace nx::test {

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<Record> records;
  std::vector<BuildRequest> requests;
  DWORD threshold = 0;
  bool failBuilds = false;

  void add(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, const char16_t* text) {
    // Null pointers become empty strings, so records always compare by value.
    Record r{severity, line, function ? function : u"", file ? file : u"", text ? text : u""};
    std::lock_guard lock(mutex);
    records.push_back(std::move(r));
  }
  bool passes(DWORD severity) const {
    std::lock_guard lock(mutex);
    // Threshold 0 passes every severity. With threshold 2, severity 1 is dropped while 2 and 3 are
    // kept.
    return severity >= threshold;
  }
};

namespace {

std::optional<std::u16string> optionalText(LPCWSTR s) {
  if (!s) return std::nullopt;
  return std::u16string(s);
}

// Overrides what the capture observes: the texts, the threshold and the enabled switch.
class CaptureLogger : public NullLogger {
 public:
  explicit CaptureLogger(std::shared_ptr<LogCapture::State> state) : state_(std::move(state)) {}

  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool IsEnabled() override { return enabled_; }
  DWORD Log(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
            ...) override {
    // The enabled switch and the threshold apply only to formatted calls; LogText records whatever
    // it is given.
    if (!enabled_ || !IsSeverityEnabled(severity)) return 0;
    va_list args;
    va_start(args, format);
    const std::u16string text = nx::format::vformat(format, args);
    va_end(args);
    state_->add(severity, file, function, line, text.c_str());
    return 0;
  }
  DWORD LogText(LPCWSTR file, LPCWSTR function, DWORD line, DWORD severity,
                LPCWSTR text) override {
    state_->add(severity, file, function, line, text);
    return 0;
  }
  bool IsSeverityEnabled(DWORD severity) override { return state_->passes(severity); }

 private:
  std::shared_ptr<LogCapture::State> state_;
  bool enabled_ = true;
};

class CaptureBuilder : public ETWLogging::CLogBuilderIf_ex {
 public:
  explicit CaptureBuilder(std::shared_ptr<LogCapture::State> state) : state_(std::move(state)) {}

  bool Build(LPCWSTR group, HMODULE module, LPCWSTR host, DWORD mechanism,
             ETWLogging::CLoggingIf*& logger, Granite::CRegKey* source) override {
    return BuildEx(nullptr, group, module, host, mechanism, logger, source);
  }
  bool BuildEx(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
               DWORD mechanism, ETWLogging::CLoggingIf*& logger, Granite::CRegKey*) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->requests.push_back(BuildRequest{optionalText(sessionName), optionalText(group),
                                              module, optionalText(host), mechanism});
      // The request is recorded before the refusal, so buildRequests also lists failed attempts.
      // An out-parameter that already holds a logger is refused as well.
      if (state_->failBuilds || logger) return false;
    }
    // The logger is created after the lock is released; each successful build makes a new logger
    // that shares the same State.
    logger = new CaptureLogger(state_);
    return true;
  }

 private:
  std::shared_ptr<LogCapture::State> state_;
};

}  // namespace

void ResetProcessLogging(ETWLogging::CLogBuilderIf* builder) {
  ETWLogging::testing::ResetLogStreamForTesting();
  ETWLogging::testing::ResetProcessLoggerForTesting();
  Granite::testing::ResetHandlerSlotForTesting();
  ETWLogging::testing::SetProcessLogBuilderForTesting(builder);
}

void PrintTo(const Record& r, std::ostream* os) {
  *os << "{" << r.severity << ", " << r.line << ", \"" << nx::text::toUtf8(r.function)
      << "\", \"" << nx::text::toUtf8(r.file) << "\", \"" << nx::text::toUtf8(r.text) << "\"}";
}

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  // The builder is handed to ResetProcessLogging, which owns it from here on.
  ResetProcessLogging(new CaptureBuilder(state_));
}

// Restores the default builder; loggers made earlier still hold the State and keep it alive.
LogCapture::~LogCapture() { ResetProcessLogging(); }

std::vector<Record> LogCapture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<std::u16string> LogCapture::texts() const {
  std::vector<std::u16string> out;
  // records() copies under the lock, so the texts are built without holding it.
  for (const Record& r : records()) out.push_back(r.text);
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(state_->mutex);
  // Only the records are dropped; build requests, threshold and the failure switch stay as they
  // were.
  state_->records.clear();
}

void LogCapture::setSeverityThreshold(DWORD threshold) {
  std::lock_guard lock(state_->mutex);
  state_->threshold = threshold;
}

void LogCapture::failBuilds() {
  std::lock_guard lock(state_->mutex);
  // No call turns this off again, so every later build of this capture fails.
  state_->failBuilds = true;
}

std::vector<BuildRequest> LogCapture::buildRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace nx::test
