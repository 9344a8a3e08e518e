#include "LoggingMechanism.h"

#include "RegKey.h"
#include "RegKeyObfuscated.h"
#include "nxwin/registry.h"

namespace ETWLogging {

bool RegistrySelectsFileLogger(Granite::CRegKey* source) {
  constexpr const char16_t* kValueName = u"Logging Mechanism";
  DWORD value = 0;
  if (source) return source->QueryDWORDValue(kValueName, value) == 0 && value == kMechanismFile;

  Granite::CObfuscatedRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging", KEY_READ) != 0) return false;
  return key.QueryDWORDValue(kValueName, value) == 0 && value == kMechanismFile;
}

}  // namespace ETWLogging
