// Small loggers for the logging library's own tests: they record how they were called.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "LoggingIf.h"
#include "NullLogger.h"
#include "WideFormat.h"

namespace nx::test {

// One call that reached a fake logger.
struct LoggerCall {
  std::string entry;  // "Log", "LogText", "LogEx", "LogV"
  DWORD severity = 0;
  DWORD line = 0;
  std::u16string function;
  std::u16string file;
  std::u16string text;  // the formatted text
  std::u16string format;

  bool operator==(const LoggerCall&) const = default;
};

// Shared by a fake logger and the test, which may outlive the logger.
struct LoggerJournal {
  std::mutex mutex;
  std::vector<LoggerCall> calls;
  int registers = 0;
  int addRefs = 0;
  int destroyed = 0;
  std::vector<std::u16string> initArguments;  // "session|group|host" per Init/InitEx call

  void add(LoggerCall call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

inline std::u16string orEmpty(LPCWSTR s) { return s ? s : u""; }

// Records the calls a test observes; the other slots answer as the null loggers do. The
// plain variant below hides the extended interface.
template <class Interface>
class FakeLoggerBase
    : public std::conditional_t<std::is_same_v<Interface, ETWLogging::CLoggingIf_ex>,
                                NullExtendedLogger, NullLogger> {
 public:
  explicit FakeLoggerBase(LoggerJournal& journal) : journal_(journal) {}
  ~FakeLoggerBase() override { ++journal_.destroyed; }

  DWORD initResult = 0;
  DWORD registerResult = 0;
  DWORD threshold = 0;

  DWORD Init(LPCWSTR group, HMODULE, LPCWSTR host,
             ETWLogging::LoggingConfigListenerIf*) override {
    journal_.initArguments.push_back(u"Init|" + orEmpty(group) + u"|" + orEmpty(host));
    return initResult;
  }
  DWORD Register() override {
    ++journal_.registers;
    return registerResult;
  }
  DWORD Log(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
            ...) override {
    va_list args;
    va_start(args, format);
    journal_.add({"Log", severity, line, orEmpty(function), orEmpty(file),
                  nx::format::vformat(format, args), orEmpty(format)});
    va_end(args);
    return 0;
  }
  DWORD LogText(LPCWSTR file, LPCWSTR function, DWORD line, DWORD severity,
                LPCWSTR text) override {
    journal_.add({"LogText", severity, line, orEmpty(function), orEmpty(file), orEmpty(text), {}});
    return 0;
  }
  bool IsSeverityEnabled(DWORD severity) override { return severity >= threshold; }
  DWORD GetSeverity() override { return threshold; }
  DWORD AddRef() override {
    ++journal_.addRefs;
    return 0;
  }

 protected:
  LoggerJournal& journal_;
};

class FakePlainLogger : public FakeLoggerBase<ETWLogging::CLoggingIf> {
 public:
  using FakeLoggerBase::FakeLoggerBase;
};

class FakeExtendedLogger : public FakeLoggerBase<ETWLogging::CLoggingIf_ex> {
 public:
  using FakeLoggerBase::FakeLoggerBase;

  DWORD initExResult = 0;

  DWORD InitEx(LPCWSTR sessionName, LPCWSTR group, HMODULE, LPCWSTR host,
               ETWLogging::LoggingConfigListenerIf*) override {
    journal_.initArguments.push_back(u"InitEx|" + orEmpty(sessionName) + u"|" + orEmpty(group) +
                                     u"|" + orEmpty(host));
    return initExResult;
  }
  DWORD LogEx(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line,
              LPCWSTR text) override {
    journal_.add({"LogEx", severity, line, orEmpty(function), orEmpty(file), orEmpty(text), {}});
    return 0;
  }
  DWORD LogV(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
             va_list args) override {
    journal_.add({"LogV", severity, line, orEmpty(function), orEmpty(file),
                  nx::format::vformat(format, args), orEmpty(format)});
    return 0;
  }
  DWORD LogF(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
             ...) override {
    va_list args;
    va_start(args, format);
    const DWORD result = LogV(severity, file, function, line, format, args);
    va_end(args);
    return result;
  }
};

// A process builder that hands out one prepared logger, and records the requests.
class FakeBuilder : public OneLoggerBuilder {
 public:
  using OneLoggerBuilder::OneLoggerBuilder;

  std::vector<std::u16string> requests;  // "session|group|host|mechanism"
  bool throwOnBuild = false;

  bool BuildEx(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
               DWORD mechanism, ETWLogging::CLoggingIf*& out, Granite::CRegKey* source) override {
    requests.push_back(orEmpty(sessionName) + u"|" + orEmpty(group) + u"|" + orEmpty(host) +
                       u"|" + nx::format::format(u"%u", mechanism));
    if (throwOnBuild) throw std::runtime_error("build failed");
    return OneLoggerBuilder::BuildEx(sessionName, group, module, host, mechanism, out, source);
  }
};

}  // namespace nx::test
