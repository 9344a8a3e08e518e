/*
 * Writes the value 1 to the product-setup value under the OEM key with the protected option, logs
 * the outcome, and reports it through OpResult.
 */
#include "ActionLog.h"
#include "RegistryHelpers.h"
#include "SubscriptionFlags.h"

using ETWLogging::LogRecord;
using nx::actions::kLogFile;

namespace {

constexpr const char16_t* kOemKey = u"software\\norvex\\zhq\\oem";
constexpr const char16_t* kLinkValue = u"ProductSetup";
constexpr DWORD kLinkNotWritten = 12;

}  // namespace

void SetActivateProductLink(OpResult& result) {
  constexpr const char16_t* kFunction = u"CNxOCRollback::SetActivateProductLink";
  const DWORD show = 1;
  LogRecord(ETWLogging::LOG_NORMAL, 658, kFunction, kLogFile)
      << u"SetActivateProductLink called with the param --> " << show;
  // The value is passed by address.
  const DWORD rc = WriteRegistryDword(kOemKey, kLinkValue, &show, REGOPT_PROTECTED);
  if (rc == 0) {
    LogRecord(ETWLogging::LOG_NORMAL, 668, kFunction, kLogFile)
        << kFunction << u"Success Writing Reg  value : " << kOemKey << u"\\" << kLinkValue;
    // Success replaces the whole result.
    result = OpResult{true, false, 0};
    return;
  }
  LogRecord(ETWLogging::LOG_ERROR, 663, kFunction, kLogFile)
      << kFunction << u"ERROR: Writing Reg  value : " << kOemKey << u"\\" << kLinkValue
      << u" Error code == " << rc;
  // Failure changes only succeeded and errorCode, so other fields keep the caller's values. The
  // registry's own code is only logged, and 12 is reported instead.
  result.succeeded = false;
  result.errorCode = kLinkNotWritten;
}
