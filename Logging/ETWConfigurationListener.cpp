/*
 * Applies a trace session's enable request to one logger. The session's switch and level are
 * applied first. Then "Enable" and "Severity" are read from the provider key, the group's key and
 * the component path's key, each later key overriding the earlier ones. The listener keeps its own
 * copy of the properties and never deletes the logger.
 */
#include "ETWConfigurationListener.h"

#include "RegKey.h"
#include "WideFormat.h"
#include "nxwin/errors.h"

namespace ETWLogging {

CETWConfigurationListener::CETWConfigurationListener(const internal::ETWAppProperties& properties,
                                                     CLoggingIf_ex* logger)
    : m_properties(properties), m_logger(logger) {}

void CETWConfigurationListener::OnConfigChange(bool enable, DWORD level, DWORD /*flags*/) {
  // Without a logger the request is ignored; Attach can supply one later.
  if (!m_logger) return;
  m_logger->SetEnabled(enable);
  m_logger->SetSeverity(level);
  HKEY root = nullptr;
  std::u16string providerKey;
  GetRegistryLocation(root, providerKey);
  std::u16string group, component;
  m_logger->GetGroupName(group);
  m_logger->GetComponentPath(component);
  ReadSettings(root, providerKey);
  // The group key and the component key are subkeys of the provider key, named by whatever the
  // logger reports.
  ReadSettings(root, nx::format::format(u"%s\\%s", providerKey.c_str(), group.c_str()));
  ReadSettings(root, nx::format::format(u"%s\\%s", providerKey.c_str(), component.c_str()));
}

bool CETWConfigurationListener::Attach(CLoggingIf_ex* logger) {
  if (m_logger || !logger) return false;
  m_logger = logger;
  return true;
}

void CETWConfigurationListener::GetRegistryLocation(HKEY& root, std::u16string& path) {
  root = m_properties.RegistryRoot();
  path = m_properties.ProviderKeyPath();
}

void CETWConfigurationListener::ReadSettings(HKEY root, const std::u16string& path) {
  if (!m_logger) return;
  Granite::CRegKey key;
  // A key that cannot be opened changes nothing, and a missing value leaves its setting as it was.
  if (key.Open(root, path.c_str(), KEY_READ) != ERROR_SUCCESS) return;
  DWORD value = 0;
  if (key.QueryDWORDValue(u"Enable", value) == ERROR_SUCCESS) m_logger->SetEnabled(value != 0);
  if (key.QueryDWORDValue(u"Severity", value) == ERROR_SUCCESS) m_logger->SetSeverity(value);
}

}  // namespace ETWLogging
