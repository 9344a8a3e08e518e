// The logger interfaces of the logging library: every logger (ETW, rotating file) is a
// CLoggingIf; the ETW logger adds the CLoggingIf_ex operations. Loggers are built by a
// CLogBuilderIf. Results are Win32 error codes (0 on success) unless stated.
#pragma once

#include <cstdarg>
#include <string>

#include "nxwin/types.h"

namespace Granite {
class CRegKey;
}

namespace ETWLogging {

// Severity carried by every record. LOG_ALWAYS prints as "Information" and passes every
// configured threshold (thresholds lie in 0..6).
enum LogSeverity : DWORD {
  LOG_NORMAL = 1,
  LOG_WARNING = 2,
  LOG_INFORMATION = 3,
  LOG_ERROR = 4,
  LOG_CRITICAL = 5,
  LOG_ALWAYS = 6
};

// Receives enable/disable requests of a trace session (ETW logger).
class LoggingConfigListenerIf;

namespace internal {
// The context block of one ETW event, filled by CLoggingIf_ex::FillRecord.
struct ETWEventContext;
}  // namespace internal

// Buffer of the fixed-severity entry points (LogNormal...): at most 4159 characters of
// text and the terminator.
constexpr std::size_t kFixedSeverityBufferChars = 4160;

class CLoggingIf {
 public:
  virtual ~CLoggingIf() = default;

  // Prepares the logger; the builder passes no listener.
  virtual DWORD Init(LPCWSTR group, HMODULE module, LPCWSTR host,
                     LoggingConfigListenerIf* listener) = 0;
  // Attaches the logger to its output facility if not yet done.
  virtual DWORD Register() = 0;
  // Group name, "\" and the module base name.
  virtual DWORD GetComponentPath(std::u16string& path) = 0;
  virtual DWORD GetGroupName(std::u16string& group) = 0;
  virtual DWORD Uninit() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() = 0;
  // printf-style (Windows wide-printf rules); filters by switch and threshold.
  virtual DWORD Log(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
                    ...) = 0;
  // Writes one finished text. Note the argument order.
  virtual DWORD LogText(LPCWSTR file, LPCWSTR function, DWORD line, DWORD severity,
                        LPCWSTR text) = 0;
  virtual bool IsSeverityEnabled(DWORD severity) = 0;
  virtual void SetMaxEntries(DWORD entries) = 0;
  virtual DWORD GetMaxEntries() = 0;
  virtual void SetMaxSize(DWORD bytes) = 0;
  virtual DWORD GetMaxSize() = 0;
  // Maps 0 to 1 and values above 6 to 6.
  virtual void SetSeverity(DWORD severity) = 0;
  virtual DWORD GetSeverity() = 0;
  // Reference count; Release destroys the logger when the count reaches 0.
  virtual DWORD AddRef() = 0;
  virtual DWORD Release() = 0;

  // Fixed-severity entry points: format into a 4160-character buffer (longer output is
  // cut) and hand the text to LogText.
  virtual DWORD LogNormal(LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...);
  virtual DWORD LogError(LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...);
  virtual DWORD LogWarning(LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...);
  virtual DWORD LogCritical(LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...);
  virtual DWORD LogInformation(LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...);

 protected:
  DWORD LogTextFormatted(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line,
                         LPCWSTR format, va_list args);
};

// The ETW logger's extended interface.
class CLoggingIf_ex : public CLoggingIf {
 public:
  virtual DWORD InitEx(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
                       LoggingConfigListenerIf* listener) = 0;
  // Writes one finished text; never throws.
  virtual DWORD LogEx(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line,
                      LPCWSTR text) = 0;
  virtual DWORD LogV(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
                     va_list args) = 0;
  virtual DWORD LogF(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
                     ...) = 0;
  // Enable (4) and disable (5) requests of a trace session.
  virtual DWORD OnControl(DWORD requestCode, PVOID buffer) = 0;
  virtual void SetEventGuid() = 0;
  // File name of `module` (null = the executable), without its extension when `strip`.
  virtual DWORD GetModuleNamePart(std::u16string& name, HMODULE module, bool strip) = 0;
  virtual void BuildComponentPath() = 0;
  virtual DWORD Unregister() = 0;
  virtual DWORD Stop() = 0;
  virtual DWORD SeverityToLevel(DWORD severity) = 0;
  virtual void FillRecord(LPCWSTR file, LPCWSTR function, DWORD line,
                          internal::ETWEventContext& record) = 0;
};

// Builds one logger. `registrySource`, when given, is read for "Logging Mechanism" instead
// of HKLM\SOFTWARE\Norvex\Logging. Returns whether a logger was stored in `logger`.
class CLogBuilderIf {
 public:
  virtual ~CLogBuilderIf() = default;
  virtual bool Build(LPCWSTR group, HMODULE module, LPCWSTR host, DWORD mechanism,
                     CLoggingIf*& logger, Granite::CRegKey* registrySource) = 0;
};

class CLogBuilderIf_ex : public CLogBuilderIf {
 public:
  virtual bool BuildEx(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
                       DWORD mechanism, CLoggingIf*& logger,
                       Granite::CRegKey* registrySource) = 0;
};

}  // namespace ETWLogging
