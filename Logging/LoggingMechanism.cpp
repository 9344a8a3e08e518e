#include "LoggingMechanism.h"

#include "RegKey.h"
#include "RegKeyObfuscated.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace ETWLogging {

namespace {

// What a read of "Logging Mechanism" that came back with `rc` and `value` selects.
bool selectsFile(LONG rc, DWORD value) {
  // A registry that another process keeps locked hides the choice; the file log is kept
  // then, so the run still leaves records a person can read without a trace session.
  if (static_cast<DWORD>(rc) == ERROR_LOCK_VIOLATION) return true;
  return rc == 0 && value == kMechanismFile;
}

}  // namespace

bool RegistrySelectsFileLogger(Granite::CRegKey* source) {
  constexpr const char16_t* kValueName = u"Logging Mechanism";
  DWORD value = 0;
  if (source) {
    const LONG rc = source->QueryDWORDValue(kValueName, value);
    return selectsFile(rc, value);
  }

  Granite::CObfuscatedRegKey key;
  const LONG opened = key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging", KEY_READ);
  if (opened != 0) return selectsFile(opened, value);
  const LONG rc = key.QueryDWORDValue(kValueName, value);
  return selectsFile(rc, value);
}

}  // namespace ETWLogging
