/*
 * Forwards log records of the Granite library to the process logger, mapping Granite levels to the
 * logger's severities. The handler is one function-local static, and its destructor detaches the
 * Granite handler held by the process logger holder.
 */
#include "GraniteLogHandler.h"

#include "GraniteLogger.h"
#include "ProcessLogger.h"

namespace ETWLogging {

namespace {

// Level 0 and info map to normal, error to error, and any other level to warning.
DWORD severityOf(DWORD level) {
  switch (level) {
    case 0:
    case Granite::kGraniteLevelInfo:
      return LOG_NORMAL;
    case Granite::kGraniteLevelError:
      return LOG_ERROR;
    default:
      return LOG_WARNING;
  }
}

}  // namespace

void CGraniteLogHandler::Log(DWORD level, LPCWSTR file, LPCWSTR function, DWORD line,
                             LPCWSTR text) {
  LoggerHolder* holder = PeekProcessLogger();
  if (!holder || !holder->logger) return;
  CLoggingIf* logger = holder->logger;
  // A nonzero Register result drops the record.
  if (logger->Register() != 0) return;
  const DWORD severity = severityOf(level);
  if (auto* ex = dynamic_cast<CLoggingIf_ex*>(logger)) {
    ex->LogEx(severity, file, function, line, text);
  } else {
    logger->LogText(file, function, line, severity, text);
  }
}

CGraniteLogHandler::~CGraniteLogHandler() {
  LoggerHolder* holder = PeekProcessLogger();
  if (!holder) return;
  Granite::ILoggingHandler* handler = holder->handler;
  // The holder's pointer is cleared before the handler is unregistered.
  holder->handler = nullptr;
  if (handler) Granite::CLogger::UnregisterHandler(handler);
}

CGraniteLogHandler& CGraniteLogHandler::Instance() {
  static CGraniteLogHandler instance;
  return instance;
}

}  // namespace ETWLogging
