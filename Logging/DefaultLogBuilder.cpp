/*
 * Builds the process's single logger: BuildEx picks the file kind or the ETW kind, makes it
 * through the function pointers in kinds_, and initialises it, trying the extended init first when
 * the logger offers one. On success the logger is left in the caller's pointer with one reference
 * taken.
 */
#include "DefaultLogBuilder.h"

#include "LoggerFactory.h"
#include "LoggingMechanism.h"

namespace ETWLogging {

namespace {

// Makes one logger of a kind and initialises it; on success it is stored in `out` with a
// reference taken.
bool buildOne(CLoggingIf* (*make)(), LPCWSTR sessionName, LPCWSTR group, HMODULE module,
              LPCWSTR host, CLoggingIf*& out) {
  // An already set pointer is kept and the call fails, so one pointer never ends up holding two
  // loggers.
  if (out) return false;
  if ((group && !*group) || (host && !*host)) return false;
  CLoggingIf* logger = make ? make() : nullptr;
  if (!logger) return false;
  bool initialised = false;
  if (auto* ex = dynamic_cast<CLoggingIf_ex*>(logger))
    initialised = ex->InitEx(sessionName, group, module, host, nullptr) == 0;
  // A failed InitEx falls back to plain Init with the same arguments, minus the session name.
  if (!initialised) initialised = logger->Init(group, module, host, nullptr) == 0;
  if (!initialised) {
    // A logger that never initialised is deleted directly, because no reference was taken on it.
    delete logger;
    return false;
  }
  out = logger;
  logger->AddRef();
  return true;
}

}  // namespace

CDefaultLogBuilder::CDefaultLogBuilder() : kinds_{&NewFileLogger, &NewEtwLogger} {}

CDefaultLogBuilder::CDefaultLogBuilder(LoggerKinds kinds) : kinds_(kinds) {}

bool CDefaultLogBuilder::Build(LPCWSTR group, HMODULE module, LPCWSTR host, DWORD mechanism,
                               CLoggingIf*& logger, Granite::CRegKey* registrySource) {
  return BuildEx(nullptr, group, module, host, mechanism, logger, registrySource);
}

bool CDefaultLogBuilder::BuildEx(LPCWSTR sessionName, LPCWSTR group, HMODULE module,
                                 LPCWSTR host, DWORD mechanism, CLoggingIf*& logger,
                                 Granite::CRegKey* registrySource) {
  // The file kind is chosen when either the caller's mechanism or the registry asks for it;
  // otherwise the ETW kind is built.
  const bool file = mechanism == kMechanismFile || RegistrySelectsFileLogger(registrySource);
  return buildOne(file ? kinds_.newFileLogger : kinds_.newEtwLogger, sessionName, group, module,
                  host, logger);
}

}  // namespace ETWLogging
