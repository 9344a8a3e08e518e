// CETWLogging: set-up, registration and the control requests of trace sessions.
#include "ETWLogging.h"

#include <new>
#include <vector>

#include "ETWModuleInfo.h"
#include "nxwin/errors.h"
#include "nxwin/modules.h"

namespace ETWLogging {

namespace {

constexpr DWORD kLockSpinCount = 4000;

// Set while this thread is inside RegisterTraceGuidsW: an enable request delivered during
// registration may log, and its Register must not register the provider a second time.
thread_local bool t_registering = false;

}  // namespace

// Control requests arrive with the logger that Register passed as context; the catch stops an
// exception from OnControl or its listener from unwinding into the system's caller.
ULONG EtwControlCallback(WMIDPREQUESTCODE requestCode, PVOID context, ULONG* /*bufferSize*/, PVOID buffer) {
  if (!context) return ERROR_INVALID_PARAMETER;
  try {
    return static_cast<CLoggingIf_ex*>(context)->OnControl(requestCode, buffer);
  } catch (...) {
    return ERROR_INVALID_PARAMETER;
  }
}

CETWLogging::CETWLogging() { InitializeCriticalSectionAndSpinCount(&m_lock, kLockSpinCount); }

// Stop runs only while registered; the registration handle is still released afterwards if one is
// left, and the listener goes before the lock is deleted.
CETWLogging::~CETWLogging() {
  if (m_bRegistered && Stop() == 0) m_bRegistered = false;
  m_properties = internal::ETWAppProperties();
  if (m_registrationHandle) {
    UnregisterTraceGuids(m_registrationHandle);
    m_registrationHandle = 0;
  }
  m_listener.reset();
  DeleteCriticalSection(&m_lock);
}

DWORD CETWLogging::Init(LPCWSTR group, HMODULE module, LPCWSTR host, LoggingConfigListenerIf* listener) {
  return InitEx(nullptr, group, module, host, listener);
}

DWORD CETWLogging::InitEx(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
                          LoggingConfigListenerIf* listener) {
  // Before registration, InitEx may run again and overwrite the settings.
  if (m_bRegistered) return kErrorAlreadyRegistered;
  // A null group or host keeps the current value; an empty one is rejected, though a group set
  // just before a rejected host stays set.
  if (group) {
    if (!*group) return ERROR_INVALID_PARAMETER;
    m_sGroup = group;
  }
  if (host) {
    if (!*host) return ERROR_INVALID_PARAMETER;
    m_sHost = host;
  }
  if (m_properties.Init(sessionName) != ERROR_SUCCESS) return ERROR_INVALID_PARAMETER;
  // The executable name keeps its extension while the module base drops it, and BuildComponentPath
  // needs both the group and the module base, so it must follow them.
  GetModuleNamePart(m_sExecutable, nullptr, false);
  GetModuleNamePart(m_sModuleBase, module, true);
  BuildComponentPath();
  // The old listener is destroyed first; the logger then owns any listener passed in.
  m_listener.reset();
  if (listener)
    m_listener.reset(listener);
  else
    m_listener = std::make_unique<CETWConfigurationListener>(m_properties, this);
  // The listener hears of an enabled configuration at the default severity with no flags before
  // any session exists.
  m_listener->OnConfigChange(true, kDefaultSeverity, 0);
  m_processId = GetCurrentProcessId();
  const internal::ETWModuleInfo& module_info = internal::ProcessModuleInfo();
  m_sModuleFolder = module_info.folder;
  m_sModuleVersion = module_info.version;
  SetEventGuid();
  return ERROR_SUCCESS;
}

DWORD CETWLogging::Register() {
  if (m_bRegistered || t_registering) return ERROR_SUCCESS;
  m_bRegisterTried = true;
  DWORD result = ERROR_SUCCESS;
  EnterCriticalSection(&m_lock);
  // Checked again under the lock, so two threads racing past the first check register only once.
  if (!m_bRegistered) {
    TRACE_GUID_REGISTRATION traceGuid{&m_eventGuid, nullptr};
    TRACEHANDLE handle = 0;
    t_registering = true;
    result = RegisterTraceGuidsW(&EtwControlCallback, static_cast<CLoggingIf_ex*>(this),
                                 &m_properties.ProviderGuid(), 1, &traceGuid, nullptr, nullptr, &handle);
    t_registering = false;
    // Any earlier registration handle is released before the new one takes its place.
    if (m_registrationHandle) UnregisterTraceGuids(m_registrationHandle);
    m_registrationHandle = handle;
    // A failed registration still counts: it is not retried, and events go nowhere.
    m_bRegistered = true;
  }
  LeaveCriticalSection(&m_lock);
  return result;
}

DWORD CETWLogging::GetComponentPath(std::u16string& path) {
  path = m_sComponentPath;
  return ERROR_SUCCESS;
}

DWORD CETWLogging::GetGroupName(std::u16string& group) {
  group = m_sGroup;
  return ERROR_SUCCESS;
}

DWORD CETWLogging::Uninit() {
  if (m_bRegistered) {
    if (const DWORD rc = Stop(); rc != 0) return rc;
    m_bRegistered = false;
  }
  return ERROR_SUCCESS;
}

// Severity 3 always passes; other severities pass at or above the threshold: with threshold 4,
// severities 3 to 6 pass and 1 and 2 do not.
bool CETWLogging::IsSeverityEnabled(DWORD severity) { return severity >= m_severity || severity == 3; }

void CETWLogging::SetSeverity(DWORD severity) {
  // Clamped to 1..6: 0 becomes 1 and 9 becomes 6.
  m_severity = severity > 6 ? 6 : severity == 0 ? 1 : severity;
}

DWORD CETWLogging::OnControl(DWORD requestCode, PVOID buffer) {
  switch (requestCode) {
    case WMI_ENABLE_EVENTS: {
      SetLastError(ERROR_SUCCESS);
      const TRACEHANDLE session = GetTraceLoggerHandle(buffer);
      if (session == INVALID_TRACEHANDLE) return GetLastError();
      // The handle is stored before the level is read, so LogV writes to this session even when
      // the level query then fails.
      m_sessionHandle = session;
      if (m_listener) {
        const UCHAR level = GetTraceEnableLevel(session);
        if (level == 0) return GetLastError();
        const ULONG flags = GetTraceEnableFlags(session);
        m_listener->OnConfigChange(true, level, flags);
      }
      return ERROR_SUCCESS;
    }
    case WMI_DISABLE_EVENTS:
      if (m_listener) m_listener->OnConfigChange(false, GetSeverity(), 0);
      // Clearing the handle makes LogV return before building any event.
      m_sessionHandle = 0;
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

DWORD CETWLogging::GetModuleNamePart(std::u16string& name, HMODULE module, bool strip) {
  const std::u16string path = internal::FullModulePath(module);
  // On failure, name keeps its old value.
  if (path.empty()) return GetLastError();
  const std::size_t slash = path.rfind(u'\\');
  name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (strip) {
    // Only the last dot is cut: "a.b.dll" gives "a.b".
    if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
  }
  return ERROR_SUCCESS;
}

void CETWLogging::BuildComponentPath() {
  // Group "Net" with module base "svc" gives "Net\\svc"; an empty base leaves just the group.
  m_sComponentPath = m_sGroup;
  if (!m_sModuleBase.empty()) {
    m_sComponentPath += u"\\";
    m_sComponentPath += m_sModuleBase;
  }
}

DWORD CETWLogging::Unregister() {
  DWORD result = ERROR_SUCCESS;
  EnterCriticalSection(&m_lock);
  if (m_registrationHandle) result = UnregisterTraceGuids(m_registrationHandle);
  m_registrationHandle = 0;
  // Marked unregistered even when UnregisterTraceGuids fails; its result is still returned.
  m_bRegistered = false;
  LeaveCriticalSection(&m_lock);
  return result;
}

DWORD CETWLogging::Stop() {
  // m_bRegisterTried is not reset, so LogV never registers a stopped logger again.
  SetEnabled(false);
  return Unregister();
}

void CETWLogging::FillRecord(LPCWSTR file, LPCWSTR function, DWORD line, internal::ETWEventContext& record) {
  record.processId = m_processId;
  record.threadId = GetCurrentThreadId();
  record.file = file ? file : u"";
  record.function = function ? function : u"";
  record.line = line;
  record.group = m_sGroup;
  // A folder the caller already put in the record is kept.
  if (record.moduleFolder.empty()) record.moduleFolder = m_sModuleFolder;
  record.moduleVersion = m_sModuleVersion;
  record.executable = m_sExecutable;
}

}  // namespace ETWLogging
