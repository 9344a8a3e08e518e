// The rollback's site language table and locale conversion.
#include "LocaleName.h"
#include "NxOCRollBack.h"

void CNxOCRollback::initSiteLangMap() { ::initSiteLangMap(m_siteLangMap); }

std::u16string CNxOCRollback::GetLangCodefromSiteId(const std::u16string& siteId) const {
  return ::GetLangCodefromSiteId(m_siteLangMap, siteId);
}

OpTextResult CNxOCRollback::ConvertLCIDtoLocale(LCID lcid) const {
  return ::ConvertLCIDtoLocale(lcid);
}
