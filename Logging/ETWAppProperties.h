// Where the ETW logger's provider GUID and its trace session's description come from:
// the fixed defaults of the "KTV" logging session, or a logging session described in the
// registry under "SOFTWARE\Norvex.logging\<name>" with its "Session", "Provider" and
// "Controller" subkeys. The provider uses the provider GUID, the registry root and the
// provider key path; the rest describes the trace session for a controlling program.
#pragma once

#include <string>

#include "nxwin/registry.h"
#include "nxwin/types.h"

namespace ETWLogging::internal {

class ETWAppProperties {
 public:
  static constexpr const char16_t* kDefaultSessionName = u"KTV";

  ETWAppProperties() = default;
  ETWAppProperties(const ETWAppProperties&) = default;
  ETWAppProperties& operator=(const ETWAppProperties&) = default;
  virtual ~ETWAppProperties() = default;

  // Fills the properties for `sessionName` (null or empty: "KTV"). 0 on success;
  // ERROR_INVALID_PARAMETER when they were filled before, without a ProgramData folder,
  // for an incomplete described session, or a name that is neither described nor "KTV".
  virtual DWORD Init(LPCWSTR sessionName);
  virtual DWORD GetProgramDataPath(std::u16string& path);
  virtual DWORD ReadFromRegistry();
  virtual DWORD SetDefaults();
  virtual void GetDefaultEtlFileName(std::u16string& name);
  virtual void GetRootKeyPath(std::u16string& path);
  // Root key path, "\" and the logging session name, then "\" and `subkey` when given.
  virtual void GetSessionKeyPath(std::u16string& path, LPCWSTR subkey);

  const std::u16string& LoggingSessionName() const { return m_sLoggingSessionName; }
  const std::u16string& ProgramDataPath() const { return m_sProgramDataPath; }
  const GUID& SessionIdGuid() const { return m_sessionIdGuid; }
  const std::u16string& TraceSessionName() const { return m_sTraceSessionName; }
  const GUID& ProviderGuid() const { return m_providerGuid; }
  const std::u16string& OwnerMutexName() const { return m_sOwnerMutexName; }
  const std::u16string& LogFolder() const { return m_sLogFolder; }
  const std::u16string& EtlFolder() const { return m_sEtlFolder; }
  const std::u16string& EtlFile() const { return m_sEtlFile; }
  const std::u16string& ControllerPath() const { return m_sControllerPath; }
  HKEY RegistryRoot() const { return m_registryRoot; }
  const std::u16string& BaseKeyPath() const { return m_sBaseKeyPath; }
  const std::u16string& ControllerKeyPath() const { return m_sControllerKeyPath; }
  const std::u16string& ProviderKeyPath() const { return m_sProviderKeyPath; }

 private:
  void SetFolders(const std::u16string& logPath, const std::u16string& etlPath);

  std::u16string m_sLoggingSessionName;
  std::u16string m_sProgramDataPath;
  GUID m_sessionIdGuid{};
  std::u16string m_sTraceSessionName;
  GUID m_providerGuid{};
  std::u16string m_sOwnerMutexName;
  std::u16string m_sLogFolder;
  std::u16string m_sEtlFolder;
  std::u16string m_sEtlFile;
  std::u16string m_sControllerPath;
  HKEY m_registryRoot = HKEY_LOCAL_MACHINE;
  std::u16string m_sBaseKeyPath;
  std::u16string m_sControllerKeyPath;
  std::u16string m_sProviderKeyPath;
  std::u16string m_sBaseKeyPathCopy;
};

}  // namespace ETWLogging::internal
