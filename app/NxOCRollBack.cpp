/*
 * Decides whether OOBEv3 must be switched on or off on this machine and does it. Construction runs
 * init, which fills the site table and reads the local OOBEv3 state and the suite's identifiers
 * into members. ExecuteRollBack then runs a fixed order: OS check, service call, document parse,
 * config processing into the web master flag, and a switch when the two flags differ. Every
 * external step goes through m_collaborators.
 */
#include "NxOCRollBack.h"

#include <utility>

#include "LogRecord.h"
#include "NxUtilText.h"
#include "RegistryHelpers.h"
#include "ZhqUtil.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace {

using ETWLogging::LogRecord;

constexpr const char16_t* kFile = u"NxOCRollBack";
// Compared against the collaborators' version code, where Windows 7 is 8; anything below,
// including the 0 of an unreadable version, counts as unsupported.
constexpr DWORD kWindows7 = 8;
constexpr const char16_t* kSchedulerKey = u"SOFTWARE\\Norvex\\ZHQ\\Scheduler\\nxocrollback";
// The suite's protected switch that holds the feature where it is.
constexpr const char16_t* kHoldKey = u"Software\\Norvex\\VidazivoZavade";

// Each UTF-16 unit as one narrow character of its low 8 bits: the suite's identifiers are
// ASCII, and this record has always been written that way.
void appendLowBytes(LogRecord& record, const std::u16string& value) {
  // Units above 0xFF are truncated, e.g. 0x0141 is written as 0x41.
  for (char16_t c : value) record << static_cast<char>(c & 0xFF);
}

bool holdSwitchIsSet() {
  DWORD type = REG_DWORD;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const DWORD rc = ReadRegistryValue(HKEY_LOCAL_MACHINE, kHoldKey, u"Enabled", &type,
                                     reinterpret_cast<BYTE*>(&value), &size, REGOPT_PROTECTED);
  // Only a successful read of exactly 1 holds the feature; a missing value, a read error or any
  // other number lets the switch go ahead.
  return rc == 0 && value == 1;
}

}  // namespace

CNxOCRollback::CNxOCRollback() : CNxOCRollback(RollbackCollaborators::real()) {}

CNxOCRollback::CNxOCRollback(RollbackCollaborators collaborators)
    : m_collaborators(std::move(collaborators)) {
  init();
}

void CNxOCRollback::init() {
  constexpr const char16_t* kFunction = u"CNxOCRollback::init";
  initSiteLangMap();

  OpResult status;
  getCurrentStatus(status);
  // getCurrentStatus reports failure whenever OOBEv3 is off, so this branch also logs an error in
  // that case, and m_bLocalFlag keeps its false default, which still matches the off state.
  if (status.succeeded)
    m_bLocalFlag = status.flag;
  else
    LogRecord(ETWLogging::LOG_ERROR, 79, kFunction, kFile) << u"Error reading current OOBEv3 status";

  CZHQUtil suite;
  // Each read stands alone; a failure only logs, and later steps use the member as it is.
  if (!suite.getAffID_BuildID(m_sAffID, m_sBuildID))
    LogRecord(ETWLogging::LOG_ERROR, 85, kFunction, kFile) << u"Error reading AffId";
  // The result of the LCID read is not checked, and no failure is logged for it.
  suite.getLCID(m_sLCID);
  if (!suite.getLangId(m_sLangID))
    LogRecord(ETWLogging::LOG_ERROR, 93, kFunction, kFile) << u"Error reading LangID";
  if (!suite.getZHQVersion(m_sZHQversion))
    LogRecord(ETWLogging::LOG_ERROR, 97, kFunction, kFile) << u"Error reading m_sZHQversion";

  LogRecord(ETWLogging::LOG_NORMAL, 99, kFunction, kFile)
      << u"Current Oobev3 state: " << m_bLocalFlag;
  LogRecord state(ETWLogging::LOG_NORMAL, 100, kFunction, kFile);
  state << u"AffID: ";
  appendLowBytes(state, m_sAffID);
  state << u" LCID: ";
  appendLowBytes(state, m_sLCID);
  state << u" LangID";
  appendLowBytes(state, m_sLangID);
  state << u" Build ID:";
  appendLowBytes(state, m_sBuildID);
}

void CNxOCRollback::getCurrentStatus(OpResult& result) {
  constexpr const char16_t* kFunction = u"CNxOCRollback::getCurrentStatus";
  if (IsOOBEv3Enabled()) {
    LogRecord(ETWLogging::LOG_ALWAYS, 699, kFunction, kFile) << u"IsOOBEv3 returned true:";
    result = OpResult{true, true, 0};
  } else {
    LogRecord(ETWLogging::LOG_ALWAYS, 696, kFunction, kFile) << u"IsOOBEv3 returned false:";
    // Off is reported as a failure with ERROR_NOT_FOUND, not as a successful false.
    result = OpResult{false, false, ERROR_NOT_FOUND};
  }
}

bool CNxOCRollback::IsOOBEv3SupportedOS() {
  constexpr const char16_t* kFunction = u"CNxOCRollback::IsOOBEv3SupportedOS";
  if (m_collaborators.windowsVersionCode() < kWindows7) {
    LogRecord(ETWLogging::LOG_ERROR, 199, kFunction, kFile)
        << u" OS Check Failed, Supported OS (Win7 or higher) is Not Installed";
    return false;
  }
  LogRecord(ETWLogging::LOG_NORMAL, 196, kFunction, kFile)
      << u" OS Check Passed, Supported OS (Win7 or higher) is Installed";
  return true;
}

void CNxOCRollback::ExecuteRollBack(OpResult& result) {
  constexpr const char16_t* kFunction = u"CNxOCRollback::ExecuteRollBack";
  // On an unsupported OS no configuration is fetched; OOBEv3 is switched off and the scheduler
  // entry removed instead.
  if (!IsOOBEv3SupportedOS()) {
    LogRecord(ETWLogging::LOG_ERROR, 113, kFunction, kFile)
        << u"OS check failed. Its not Win7 or higher OS";
    LogRecord(ETWLogging::LOG_NORMAL, 114, kFunction, kFile)
        << u"Apply the changes for unsupported OS ";
    // The run is done on an old OS whatever the switch-off did; its records tell the rest.
    ApplyUnsupportedOSChanges();
    result = OpResult{true, false, 0};
    return;
  }

  OpTextResult document;
  callWSForConfigCheck(m_sAffID, m_sZHQversion, document);
  if (!document.succeeded) {
    LogRecord(ETWLogging::LOG_ERROR, 136, kFunction, kFile)
        << u"WS config check failed. Error code:" << document.errorCode;
    result = OpResult{false, false, document.errorCode};
    return;
  }

  m_sConfigXML = std::move(document.text);
  OpResult parsed;
  // The parse works on the stored document and the site table filled by init; its failure code
  // becomes the run's code.
  m_collaborators.parseXml(m_sConfigXML, m_siteLangMap, parsed);
  if (!parsed.succeeded) {
    LogRecord(ETWLogging::LOG_ERROR, 145, kFunction, kFile)
        << u"Config Check Parsign XML failed. Error code:" << parsed.errorCode;
    result = OpResult{false, false, parsed.errorCode};
    return;
  }

  OpResult processed;
  m_collaborators.processConfig(m_sLangID, m_sBuildID, processed);
  if (!processed.succeeded) {
    LogRecord(ETWLogging::LOG_ERROR, 152, kFunction, kFile)
        << u"Config Check Processing failed. Error code:" << processed.errorCode;
    result = OpResult{false, false, processed.errorCode};
    return;
  }

  // Only the flag of the processing result is kept; it decides the direction of the switch.
  m_bWebMasterFlag = processed.flag;
  LogRecord(ETWLogging::LOG_NORMAL, 157, kFunction, kFile)
      << u"OOBEv3 Web master flag value: " << m_bWebMasterFlag;
  // E.g. local false and web master false: nothing runs and the result is {true, false, 0}; local
  // false and web master true goes on to the hold check and then to enableOneClick.
  if (m_bLocalFlag == m_bWebMasterFlag) {
    LogRecord(ETWLogging::LOG_NORMAL, 161, kFunction, kFile)
        << u"OOBEv3 Web master and local flag are same  - do nothing!";
    result = OpResult{true, false, 0};
    return;
  }

  // A held feature is reported as {true, true, 0} without running the installer, the same record a
  // made switch gives.
  if (holdSwitchIsSet()) {
    result = OpResult{true, true, 0};
    return;
  }
  // The collaborator fills `result` directly, so its record is the run's record.
  if (m_bWebMasterFlag)
    m_collaborators.enableOneClick(result);
  else
    m_collaborators.disableOneClick(result);
}

bool CNxOCRollback::ApplyUnsupportedOSChanges() {
  constexpr const char16_t* kFunction = u"CNxOCRollback::ApplyUnsupportedOSChanges";
  LogRecord(ETWLogging::LOG_NORMAL, 210, kFunction, kFile) << u"Disable OOBEv3 ";
  OpResult disabled;
  m_collaborators.disableOneClick(disabled);
  if (!disabled.succeeded) {
    // The scheduler entry stays, so that the next run tries again.
    LogRecord(ETWLogging::LOG_ERROR, 213, kFunction, kFile)
        << u"Disabling One Click Failed. Error code:" << disabled.errorCode;
    return false;
  }

  LogRecord(ETWLogging::LOG_NORMAL, 217, kFunction, kFile)
      << u"Remove Nxocrollback task from the scheduler ";
  OpResult deleted;
  deleteRollBackScheduler(deleted);
  if (deleted.succeeded) return true;
  LogRecord(ETWLogging::LOG_ERROR, 220, kFunction, kFile)
      << u"Deleting the Nxocrollback from the scheduler Failed. Error code:" << deleted.errorCode;
  return false;
}

void CNxOCRollback::deleteRollBackScheduler(OpResult& result) {
  // RegDeleteKeyW removes only a key without subkeys; any nonzero status becomes the result's
  // code.
  const LSTATUS rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSchedulerKey);
  if (rc == ERROR_SUCCESS) {
    result = OpResult{true, true, 0};
    return;
  }
  LogRecord(ETWLogging::LOG_WARNING, 231, u"CNxOCRollback::deleteRollBackScheduler", kFile)
      << u"Failed to delete the registry key - error:" << static_cast<int>(rc);
  result = OpResult{false, false, static_cast<DWORD>(rc)};
}

void CNxOCRollback::callWSForConfigCheck(const std::u16string& affId,
                                         const std::u16string& version, OpTextResult& result) {
  // The id string is converted to an int by nx::suite::wtoi. The text is copied out only on
  // success; a failure carries an empty text with the service's code.
  const OpTextResult answer = m_collaborators.configCheckEx(nx::suite::wtoi(affId), version);
  if (answer.succeeded) {
    result = OpTextResult{true, answer.text, 0};
    return;
  }
  LogRecord(ETWLogging::LOG_ERROR, 244, u"CNxOCRollback::callWSForConfigCheck", kFile)
      << u"Error calling ConfigCheckEx: Error code" << answer.errorCode;
  result = OpTextResult{false, u"", answer.errorCode};
}
