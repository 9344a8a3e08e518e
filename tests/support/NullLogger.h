// Loggers that accept every call and keep nothing: the base of a test's or a benchmark's
// fake, which then overrides only the slots it observes. Every slot answers 0 (success),
// every severity passes, and the extended variant maps severities to themselves.
//
//   class Counting : public nx::test::NullLogger {
//     DWORD LogText(LPCWSTR, LPCWSTR, DWORD, DWORD, LPCWSTR) override { ++count; return 0; }
//   };
#pragma once

#include <cstdarg>
#include <string>

#include "LoggingIf.h"

namespace nx::test {

// The slots of CLoggingIf, over either interface.
template <class Interface>
class NullLoggerSlots : public Interface {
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
  DWORD Log(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, ...) override { return 0; }
  DWORD LogText(LPCWSTR, LPCWSTR, DWORD, DWORD, LPCWSTR) override { return 0; }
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

// A plain logger: the log stream delivers to it through Log("%s", text).
class NullLogger : public NullLoggerSlots<ETWLogging::CLoggingIf> {};

// An extended logger: the log stream delivers to it through LogEx.
class NullExtendedLogger : public NullLoggerSlots<ETWLogging::CLoggingIf_ex> {
 public:
  DWORD InitEx(LPCWSTR, LPCWSTR, HMODULE, LPCWSTR, ETWLogging::LoggingConfigListenerIf*) override {
    return 0;
  }
  DWORD LogEx(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR) override { return 0; }
  DWORD LogV(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, va_list) override { return 0; }
  DWORD LogF(DWORD, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, ...) override { return 0; }
  DWORD OnControl(DWORD, PVOID) override { return 0; }
  void SetEventGuid() override {}
  DWORD GetModuleNamePart(std::u16string&, HMODULE, bool) override { return 0; }
  void BuildComponentPath() override {}
  DWORD Unregister() override { return 0; }
  DWORD Stop() override { return 0; }
  DWORD SeverityToLevel(DWORD severity) override { return severity; }
  void FillRecord(LPCWSTR, LPCWSTR, DWORD, ETWLogging::internal::ETWEventContext&) override {}
};

// A process builder that hands its one logger to the first build request (the process
// logger then owns it) and refuses later ones; it deletes a logger it never handed over.
class OneLoggerBuilder : public ETWLogging::CLogBuilderIf_ex {
 public:
  explicit OneLoggerBuilder(ETWLogging::CLoggingIf* logger) : logger_(logger) {}
  ~OneLoggerBuilder() override { delete logger_; }
  OneLoggerBuilder(const OneLoggerBuilder&) = delete;
  OneLoggerBuilder& operator=(const OneLoggerBuilder&) = delete;

  bool Build(LPCWSTR group, HMODULE module, LPCWSTR host, DWORD mechanism,
             ETWLogging::CLoggingIf*& out, Granite::CRegKey* source) override {
    return BuildEx(nullptr, group, module, host, mechanism, out, source);
  }
  bool BuildEx(LPCWSTR, LPCWSTR, HMODULE, LPCWSTR, DWORD, ETWLogging::CLoggingIf*& out,
               Granite::CRegKey*) override {
    if (!logger_) return false;
    out = logger_;
    logger_ = nullptr;
    return true;
  }

 private:
  ETWLogging::CLoggingIf* logger_;
};

}  // namespace nx::test
