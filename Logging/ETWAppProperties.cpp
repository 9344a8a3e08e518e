/*
 * Fills one ETWAppProperties object, once. Init settles on a logging session name and reads the
 * ProgramData folder. It then either reads the described session from three registry subkeys or,
 * for the default name only, takes the fixed defaults below. Key paths come from the virtual
 * GetRootKeyPath and GetSessionKeyPath, so a derived class can move them. Every folder is the
 * ProgramData path with a relative log or ETL path appended.
 */
#include "ETWAppProperties.h"

#include "RegKey.h"
#include "RegKeyObfuscated.h"
#include "WideFormat.h"
#include "nxwin/errors.h"
#include "nxwin/known_folders.h"
#include "nxwin/text.h"

namespace ETWLogging::internal {

namespace {

constexpr const char16_t* kDefaultLogPath = u"\\Norvex\\NXLOGS";
constexpr const char16_t* kDefaultEtlPath = u"\\Norvex\\NXLOGS\\ETW";
constexpr const char16_t* kDefaultBaseKey = u"SOFTWARE\\Norvex\\Logging";
constexpr const char16_t* kDefaultOwnerMutex = u"Global\\Norvex.{0696D115-BE52-46c3-BFEE-D73A305B6581}";
constexpr const char16_t* kDefaultTraceSession = u"Norvex.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}";
// {491FB070-54CC-11E0-B8AF-0800200C9A66}
constexpr GUID kDefaultSessionId = {0x491FB070, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
// {E16CA450-55CC-11E0-B8AF-0800200C9A66}
constexpr GUID kDefaultProvider = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

// Accepts only a binary value of exactly 16 bytes; any other length gives ERROR_INVALID_DATA and
// leaves `guid` unchanged.
LONG queryGuid(Granite::CRegKey& key, LPCWSTR name, GUID& guid) {
  GUID read{};
  ULONG bytes = sizeof read;
  const LONG rc = key.QueryBinaryValue(name, &read, &bytes);
  if (rc != ERROR_SUCCESS) return rc;
  if (bytes != sizeof read) return ERROR_INVALID_DATA;
  guid = read;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD ETWAppProperties::Init(LPCWSTR sessionName) {
  // The name is stored before anything can fail, so after one call, every later Init on the same
  // object is refused, even if the first one failed.
  if (!m_sLoggingSessionName.empty()) return ERROR_INVALID_PARAMETER;
  m_sLoggingSessionName = sessionName && *sessionName ? std::u16string(sessionName) : kDefaultSessionName;
  if (m_sProgramDataPath.empty() && GetProgramDataPath(m_sProgramDataPath) != ERROR_SUCCESS)
    return ERROR_INVALID_PARAMETER;
  std::u16string sessionKey;
  GetSessionKeyPath(sessionKey, nullptr);
  Granite::CRegKey key;
  // Only whether the session key exists decides between the registry and the defaults. A key that
  // exists but lacks a subkey or value fails instead of falling back.
  if (key.Open(m_registryRoot, sessionKey.c_str(), KEY_READ) == ERROR_SUCCESS) return ReadFromRegistry();
  return SetDefaults();
}

DWORD ETWAppProperties::GetProgramDataPath(std::u16string& path) {
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, &folder);
  if (FAILED(hr) || !folder) {
    CoTaskMemFree(folder);
    return ERROR_INVALID_PARAMETER;
  }
  path = folder;
  CoTaskMemFree(folder);
  return ERROR_SUCCESS;
}

void ETWAppProperties::SetFolders(const std::u16string& logPath, const std::u16string& etlPath) {
  // Paths are joined without a separator, so the log and ETL paths must begin with a backslash.
  // With ProgramData "C:\ProgramData" and ETL path "\X\ETW", the file becomes
  // "C:\ProgramData\X\ETW\" plus the default ETL file name.
  m_sLogFolder = m_sProgramDataPath + logPath;
  m_sEtlFolder = m_sProgramDataPath + etlPath;
  std::u16string etlName;
  GetDefaultEtlFileName(etlName);
  m_sEtlFile = m_sEtlFolder + u"\\" + etlName;
}

DWORD ETWAppProperties::ReadFromRegistry() {
  std::u16string sessionKey, controllerKey, providerKey;
  GetSessionKeyPath(sessionKey, u"Session");
  GetSessionKeyPath(controllerKey, u"Controller");
  GetSessionKeyPath(providerKey, u"Provider");
  Granite::CObfuscatedRegKey session, controller, provider;
  // All three subkeys must open; when one is missing, none of the key paths are stored.
  if (session.Open(m_registryRoot, sessionKey.c_str(), KEY_READ) != ERROR_SUCCESS ||
      provider.Open(m_registryRoot, providerKey.c_str(), KEY_READ) != ERROR_SUCCESS ||
      controller.Open(m_registryRoot, controllerKey.c_str(), KEY_READ) != ERROR_SUCCESS)
    return ERROR_INVALID_PARAMETER;

  GetSessionKeyPath(m_sBaseKeyPath, nullptr);
  m_sBaseKeyPathCopy = m_sBaseKeyPath;
  m_sControllerKeyPath = controllerKey;
  m_sProviderKeyPath = providerKey;

  // The folders are read from the session key itself; both are optional.
  Granite::CObfuscatedRegKey base;
  std::u16string logPath = kDefaultLogPath, etlPath = kDefaultEtlPath;
  if (base.Open(m_registryRoot, m_sBaseKeyPath.c_str(), KEY_READ) == ERROR_SUCCESS) {
    std::u16string value;
    if (base.QueryStringValue(u"Log Path", value) == ERROR_SUCCESS) logPath = value;
    if (base.QueryStringValue(u"ETL Path", value) == ERROR_SUCCESS) etlPath = value;
  }
  // The folders are set before the required values are read, so they stay filled even when a value
  // below turns out to be missing.
  SetFolders(logPath, etlPath);

  if (controller.QueryStringValue(u"Controller Path", m_sControllerPath) != ERROR_SUCCESS ||
      controller.QueryStringValue(u"Owner Mutex Name", m_sOwnerMutexName) != ERROR_SUCCESS ||
      queryGuid(session, u"Session ID Guid", m_sessionIdGuid) != ERROR_SUCCESS ||
      session.QueryStringValue(u"Session Name", m_sTraceSessionName) != ERROR_SUCCESS ||
      queryGuid(provider, u"Provider Guid", m_providerGuid) != ERROR_SUCCESS)
    return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

DWORD ETWAppProperties::SetDefaults() {
  // The compare ignores case, so "ktv" also gets the defaults. The controller path stays empty
  // here.
  if (!nx::text::equalsIgnoreCase(m_sLoggingSessionName, kDefaultSessionName)) return ERROR_INVALID_PARAMETER;
  // The default keys sit under kDefaultBaseKey, not under the path GetSessionKeyPath builds.
  m_sBaseKeyPath = kDefaultBaseKey;
  m_sBaseKeyPathCopy = m_sBaseKeyPath;
  m_sControllerKeyPath = m_sBaseKeyPath + u"\\Controller";
  m_sProviderKeyPath = m_sBaseKeyPath + u"\\Provider";
  SetFolders(kDefaultLogPath, kDefaultEtlPath);
  m_sOwnerMutexName = kDefaultOwnerMutex;
  m_sessionIdGuid = kDefaultSessionId;
  m_sTraceSessionName = kDefaultTraceSession;
  m_providerGuid = kDefaultProvider;
  return ERROR_SUCCESS;
}

void ETWAppProperties::GetDefaultEtlFileName(std::u16string& name) { name = u"nxlogs.etl"; }

void ETWAppProperties::GetRootKeyPath(std::u16string& path) { path = u"SOFTWARE\\Norvex.logging"; }

void ETWAppProperties::GetSessionKeyPath(std::u16string& path, LPCWSTR subkey) {
  std::u16string root;
  GetRootKeyPath(root);
  // For session "KTV" and subkey "Provider", this gives the root path followed by "\KTV\Provider".
  // A null or empty subkey gives the session key itself.
  path = nx::format::format(u"%s\\%s", root.c_str(), m_sLoggingSessionName.c_str());
  if (subkey && *subkey) {
    path += u"\\";
    path += subkey;
  }
}

}  // namespace ETWLogging::internal
