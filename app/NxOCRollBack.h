// One rollback run: reads the suite's local state on construction, then ExecuteRollBack
// checks the OS, fetches and processes the configuration document into the web master
// flag, and switches OOBEv3 when the flag and the local state differ.
#pragma once

#include <string>

#include "NxOCRollBackCollaborators.h"
#include "OpResult.h"
#include "SiteLangTable.h"
#include "nxwin/types.h"

class CNxOCRollback {
 public:
  // Runs init with the real collaborators.
  CNxOCRollback();
  explicit CNxOCRollback(RollbackCollaborators collaborators);
  CNxOCRollback(const CNxOCRollback&) = delete;
  CNxOCRollback& operator=(const CNxOCRollback&) = delete;

  // Fills the site table and reads the suite state; a failed read is logged and leaves its
  // member empty (or false).
  void init();
  void ExecuteRollBack(OpResult& result);
  // Windows 7 or later.
  bool IsOOBEv3SupportedOS();
  // Switches OOBEv3 off and removes the tool's scheduler entry; false when either failed.
  bool ApplyUnsupportedOSChanges();
  void deleteRollBackScheduler(OpResult& result);
  void callWSForConfigCheck(const std::u16string& affId, const std::u16string& version,
                            OpTextResult& result);
  // {true, true, 0} when OOBEv3 is on locally, else {false, false, 1168}.
  void getCurrentStatus(OpResult& result);

  void initSiteLangMap();
  std::u16string GetLangCodefromSiteId(const std::u16string& siteId) const;
  OpTextResult ConvertLCIDtoLocale(LCID lcid) const;

  bool webMasterFlag() const { return m_bWebMasterFlag; }
  bool localFlag() const { return m_bLocalFlag; }
  const std::u16string& zhqVersion() const { return m_sZHQversion; }
  const std::u16string& buildId() const { return m_sBuildID; }
  const std::u16string& affId() const { return m_sAffID; }
  const std::u16string& langId() const { return m_sLangID; }
  const std::u16string& lcid() const { return m_sLCID; }
  const std::u16string& configXml() const { return m_sConfigXML; }
  const SiteLangMap& siteLangMap() const { return m_siteLangMap; }

 private:
  bool m_bWebMasterFlag = false;
  bool m_bLocalFlag = false;
  std::u16string m_sZHQversion;
  std::u16string m_sBuildID;
  std::u16string m_sAffID;
  std::u16string m_sLangID;
  std::u16string m_sLCID;
  std::u16string m_sConfigXML;
  SiteLangMap m_siteLangMap;
  RollbackCollaborators m_collaborators;
};
