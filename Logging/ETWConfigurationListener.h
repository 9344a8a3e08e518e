// Reacting to a trace session's enable and disable requests: the session's switch and
// level go to the logger, then the runtime settings "Enable" and "Severity" of the
// provider keys override them, read again on every request.
#pragma once

#include <string>

#include "ETWAppProperties.h"
#include "LoggingIf.h"

namespace ETWLogging {

class LoggingConfigListenerIf {
 public:
  virtual void OnConfigChange(bool enable, DWORD level, DWORD flags) = 0;
  virtual ~LoggingConfigListenerIf() = default;
};

class CETWConfigurationListener : public LoggingConfigListenerIf {
 public:
  CETWConfigurationListener(const internal::ETWAppProperties& properties, CLoggingIf_ex* logger);

  // Switch and threshold from the session (its level is taken as the threshold), then
  // the provider key, the key of the group and the key of the component path, in order.
  void OnConfigChange(bool enable, DWORD level, DWORD flags) override;
  ~CETWConfigurationListener() override = default;
  // Sets the logger when none is set and `logger` is not null; whether it did.
  virtual bool Attach(CLoggingIf_ex* logger);
  virtual void GetRegistryLocation(HKEY& root, std::u16string& path);
  // "Enable" and "Severity" of one key, each applied when present.
  virtual void ReadSettings(HKEY root, const std::u16string& path);

 private:
  internal::ETWAppProperties m_properties;
  CLoggingIf_ex* m_logger = nullptr;
};

}  // namespace ETWLogging
