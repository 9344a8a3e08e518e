// The operations that a rollback run delegates to other parts of the tool: the OS version,
// the configuration service, the document walk and the installer switch. The real ones
// are the defaults; tests put doubles in their place.
#pragma once

#include <functional>
#include <string>

#include "OpResult.h"
#include "SiteLangTable.h"
#include "nxwin/types.h"

struct RollbackCollaborators {
  // Grows with the Windows release; Windows 7 is 8, unreadable versions give 0.
  std::function<DWORD()> windowsVersionCode;
  std::function<OpTextResult(int affId, std::u16string version)> configCheckEx;
  std::function<void(const std::u16string& configXml, const SiteLangMap& siteLangs, OpResult&)>
      parseXml;
  std::function<void(const std::u16string& langId, const std::u16string& buildId, OpResult&)>
      processConfig;
  std::function<void(OpResult&)> enableOneClick;
  std::function<void(OpResult&)> disableOneClick;

  static RollbackCollaborators real();
};
