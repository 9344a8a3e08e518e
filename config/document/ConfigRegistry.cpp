// The registry values that the configuration document feeds.
#include "ConfigWalk.h"
#include "LogRecord.h"
#include "RegistryHelpers.h"

namespace {

using ETWLogging::LogRecord;

constexpr const char16_t* kFile = u"NxOCRollBack";
constexpr const char16_t* kFunction = u"CNxOCRollback::CreateLangRegEntry";
constexpr const char16_t* kConfigCheckKey = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck";

}  // namespace

// Builds the key path from the ConfigCheck key and subKey, then writes `data` as a DWORD named
// `name`. Given "en-us", the key is ConfigCheck\en-us under the Software path above. Both outcomes
// are logged, and the function returns true only when WriteRegistryDword returns 0.
bool CreateLangRegEntry(const std::u16string& subKey, const std::u16string& name, DWORD data) {
  LogRecord(ETWLogging::LOG_NORMAL, 367, kFunction, kFile)
      << u" Value passed for Language code and respose are " << subKey << u" and " << data
      << u"and string name " << name;
  // An empty subkey leaves a trailing "\": the value then lands on the ConfigCheck key itself.
  const std::u16string keyPath = std::u16string(kConfigCheckKey) + u"\\" + subKey;
  const DWORD rc = WriteRegistryDword(keyPath.c_str(), name.c_str(), &data, 0);
  if (rc == 0) {
    LogRecord(ETWLogging::LOG_INFORMATION, 374, kFunction, kFile)
        << u"Registry Created: " << keyPath << u" Name ::" << name << u" Value ::" << data;
    return true;
  }
  // Any nonzero code is logged with the full key, name and value, and reported as false without a
  // retry.
  LogRecord(ETWLogging::LOG_ERROR, 377, kFunction, kFile)
      << u" Failed while entering in Registry :: " << static_cast<int>(rc) << u" for Key::"
      << keyPath << u" Name ::" << name << u" Value ::" << data;
  return false;
}
