/*
 * Builds the production set of collaborators by binding each slot to the tool's real function; the
 * version code is wrapped in a lambda that casts it to DWORD.
 */
#include "NxOCRollBackCollaborators.h"

#include "ConfigCheck.h"
#include "ConfigXml.h"
#include "OSInfo.h"
#include "OneClick.h"

RollbackCollaborators RollbackCollaborators::real() {
  RollbackCollaborators c;
  c.windowsVersionCode = [] { return static_cast<DWORD>(GetWindowsVersionCode()); };
  c.configCheckEx = &CNxRegistrationWSwrapper::ConfigCheckEx;
  c.parseXml = &parseXML;
  c.processConfig = &processConfigFlag;
  c.enableOneClick = &::enableOneClick;
  c.disableOneClick = &::disableOneClick;
  return c;
}
