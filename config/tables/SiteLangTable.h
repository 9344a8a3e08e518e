// The site language table: the configuration document names country sites by a numeric
// site id, while the registry values it feeds are keyed by language codes ("en-us").
#pragma once

#include <map>
#include <string>

struct SiteLangEntry {
  std::u16string langCode;
  // The country label of the site's host ("us", "uk", ...). Nothing in the tool reads it;
  // it is kept so that a row says which country site it stands for.
  std::u16string country;
};

// Keyed by the site id as text: "010" and " 10" are not "10".
using SiteLangMap = std::map<std::u16string, SiteLangEntry>;

// Inserts the suite's rows in their fixed order; a row whose id is already present keeps
// the entry that was there first.
void initSiteLangMap(SiteLangMap& table);

// The language code of the site, or an empty string when the id has no row.
std::u16string GetLangCodefromSiteId(const SiteLangMap& table, const std::u16string& siteId);
