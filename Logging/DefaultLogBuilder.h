// The process's default logger builder: the file logger when the caller or the registry
// value "Logging Mechanism" asks for it, else the ETW logger.
#pragma once

#include "LoggingIf.h"

namespace ETWLogging {

// The constructors the builder uses for the two logger kinds.
struct LoggerKinds {
  CLoggingIf* (*newFileLogger)();
  CLoggingIf* (*newEtwLogger)();
};

class CDefaultLogBuilder : public CLogBuilderIf_ex {
 public:
  CDefaultLogBuilder();  // NewFileLogger and NewEtwLogger
  explicit CDefaultLogBuilder(LoggerKinds kinds);

  // BuildEx with no session name.
  bool Build(LPCWSTR group, HMODULE module, LPCWSTR host, DWORD mechanism, CLoggingIf*& logger,
             Granite::CRegKey* registrySource) override;
  bool BuildEx(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
               DWORD mechanism, CLoggingIf*& logger, Granite::CRegKey* registrySource) override;

 private:
  LoggerKinds kinds_;
};

}  // namespace ETWLogging
