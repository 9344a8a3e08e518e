// CETWLogging: the default logger, a classic ETW provider. It registers its provider GUID
// on the first Register; when a trace session enables it, every record that passes the
// switch and the threshold becomes one event: a context block (who wrote it, where) and
// the message text in UTF-8. The session's enable level sets the threshold, and the
// registry's runtime settings, read again on every enable and disable, override it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ETWAppProperties.h"
#include "ETWConfigurationListener.h"
#include "ETWEventContext.h"
#include "LoggingIf.h"
#include "nxwin/etw.h"
#include "nxwin/sync.h"

namespace ETWLogging {

// The control callback given to RegisterTraceGuidsW: ERROR_INVALID_PARAMETER without a
// context, else the context logger's OnControl; no exception escapes.
ULONG EtwControlCallback(WMIDPREQUESTCODE requestCode, PVOID context, ULONG* bufferSize, PVOID buffer);

class CETWLogging : public CLoggingIf_ex {
 public:
  static constexpr DWORD kErrorAlreadyRegistered = 20001;
  static constexpr DWORD kDefaultSeverity = 3;
  // Characters of one message, with the terminator; longer messages keep 2079.
  static constexpr std::size_t kMessageChars = 2080;
  static constexpr UCHAR kEventType = 1;
  static constexpr USHORT kEventVersion = 2;
  static constexpr ULONG kEventFlags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
  // {CD1DAAD0-54CC-11E0-B8AF-0800200C9A66}
  static constexpr GUID kEventClassGuid = {0xCD1DAAD0, 0x54CC, 0x11E0,
                                           {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

  CETWLogging();
  ~CETWLogging() override;
  CETWLogging(const CETWLogging&) = delete;
  CETWLogging& operator=(const CETWLogging&) = delete;

  DWORD Init(LPCWSTR group, HMODULE module, LPCWSTR host, LoggingConfigListenerIf* listener) override;
  DWORD Register() override;
  DWORD GetComponentPath(std::u16string& path) override;
  DWORD GetGroupName(std::u16string& group) override;
  DWORD Uninit() override;
  void SetEnabled(bool enabled) override { m_bEnabled = enabled; }
  bool IsEnabled() override { return m_bEnabled; }
  DWORD Log(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...) override;
  DWORD LogText(LPCWSTR file, LPCWSTR function, DWORD line, DWORD severity, LPCWSTR text) override;
  bool IsSeverityEnabled(DWORD severity) override;
  void SetMaxEntries(DWORD) override {}
  DWORD GetMaxEntries() override { return 0; }
  void SetMaxSize(DWORD) override {}
  DWORD GetMaxSize() override { return 0; }
  void SetSeverity(DWORD severity) override;
  DWORD GetSeverity() override { return m_severity; }
  DWORD AddRef() override { return 0; }
  DWORD Release() override { return 0; }

  DWORD InitEx(LPCWSTR sessionName, LPCWSTR group, HMODULE module, LPCWSTR host,
               LoggingConfigListenerIf* listener) override;
  DWORD LogEx(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR text) override;
  DWORD LogV(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
             va_list args) override;
  DWORD LogF(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...) override;
  DWORD OnControl(DWORD requestCode, PVOID buffer) override;
  void SetEventGuid() override { m_eventGuid = kEventClassGuid; }
  DWORD GetModuleNamePart(std::u16string& name, HMODULE module, bool strip) override;
  void BuildComponentPath() override;
  DWORD Unregister() override;
  DWORD Stop() override;
  DWORD SeverityToLevel(DWORD severity) override { return severity == 6 ? 3 : severity; }
  void FillRecord(LPCWSTR file, LPCWSTR function, DWORD line, internal::ETWEventContext& record) override;

  // For tests and tools.
  const internal::ETWAppProperties& Properties() const { return m_properties; }
  TRACEHANDLE SessionHandle() const { return m_sessionHandle; }
  bool IsRegistered() const { return m_bRegistered; }

 private:
  std::atomic<bool> m_bRegistered{false};
  // Set once Register ran or the first record tried it.
  std::atomic<bool> m_bRegisterTried{false};
  CRITICAL_SECTION m_lock;
  DWORD m_processId = 0;
  GUID m_eventGuid{};
  std::unique_ptr<LoggingConfigListenerIf> m_listener;
  std::atomic<bool> m_bEnabled{true};
  std::atomic<DWORD> m_severity{kDefaultSeverity};
  std::u16string m_sGroup;
  std::u16string m_sHost;
  std::u16string m_sExecutable;
  std::u16string m_sModuleBase;
  std::u16string m_sComponentPath;
  std::u16string m_sModuleFolder;
  std::u16string m_sModuleVersion;
  std::atomic<TRACEHANDLE> m_sessionHandle{0};
  TRACEHANDLE m_registrationHandle = 0;
  internal::ETWAppProperties m_properties;
};

}  // namespace ETWLogging
