/*
 * Runs the suite's installer with the INF file that switches OOBEv3 on or off. enableOneClick and
 * disableOneClick only choose the file name. executeINF then looks up the installer and the INF
 * folder and hands all three to LaunchNxInst, which fills the caller's record.
 */
#include "OneClick.h"

#include "ActionLog.h"
#include "SubscriptionFlags.h"

using ETWLogging::LogRecord;
using nx::actions::kLogFile;

namespace {

constexpr DWORD kEmptyInfName = 8;
constexpr DWORD kPathMissing = 6;

}  // namespace

void enableOneClick(OpResult& result) {
  LogRecord(ETWLogging::LOG_NORMAL, 490, u"CNxOCRollback::enableOneClick", kLogFile)
      << u"Enabling OOBEv3";
  executeINF(result, u"nxocena.inf");
}

void disableOneClick(OpResult& result) {
  constexpr const char16_t* kFunction = u"CNxOCRollback::disableOneClick";
  LogRecord(ETWLogging::LOG_NORMAL, 501, kFunction, kLogFile) << u"Disabling OOBEv3";
  LogRecord(ETWLogging::LOG_NORMAL, 502, kFunction, kLogFile) << u"call SetFlagsAttribute function";
  // The products are marked as far as the manager allows; the switch goes ahead regardless.
  OpResult flags;
  SetFlagsAttribute(flags);
  executeINF(result, u"nxocdis.inf");
}

void executeINF(OpResult& result, std::u16string infName) {
  constexpr const char16_t* kFunction = u"CNxOCRollback::executeINF";
  // Checked before any path lookup, so an empty name fails with 8 without touching the file
  // system.
  if (infName.empty()) {
    result.succeeded = false;
    result.errorCode = kEmptyInfName;
    return;
  }
  {
    LogRecord record(ETWLogging::LOG_NORMAL, 678, kFunction, kLogFile);
    record << u"Execute INF :";
    nx::actions::appendLowBytes(record, infName);
  }
  const OpTextResult installer = getNxInstPath();
  const OpTextResult infFolder = getINFPath();
  // Both lookups always run; either one failing gives code 6, and the log line shows which one
  // through its two booleans.
  if (installer.succeeded && infFolder.succeeded) {
    LaunchNxInst(result, infName.c_str(), installer.text.c_str(), infFolder.text.c_str());
    return;
  }
  LogRecord(ETWLogging::LOG_ERROR, 684, kFunction, kLogFile)
      << u"Path error nxInstPath:" << installer.succeeded << u" INFPath:" << infFolder.succeeded;
  result.succeeded = false;
  result.errorCode = kPathMissing;
}
