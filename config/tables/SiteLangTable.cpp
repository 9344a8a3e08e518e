/*
 * Holds the fixed site-id rows and fills a SiteLangMap from them. Lookups return the language code
 * for a site id.
 */
#include "SiteLangTable.h"

namespace {

// One row holds the site id, language code and country label, all as string literals with static
// lifetime.
struct SiteRow {
  const char16_t* siteId;
  const char16_t* langCode;
  const char16_t* country;
};

// The order is the suite's own (note "18" after "26", "51" before "50").
constexpr SiteRow kSiteRows[] = {
    {u"1", u"en-us", u"us"},   {u"2", u"en-gb", u"uk"},   {u"3", u"de", u"de"},
    {u"7", u"fr", u"fr"},      {u"8", u"it", u"it"},      {u"9", u"es", u"es"},
    {u"10", u"en-ca", u"ca"},  {u"11", u"ja", u"jp"},     {u"12", u"fr-ca", u"ca"},
    {u"15", u"en-au", u"au"},  {u"16", u"es-mx", u"mx"},  {u"17", u"pt-br", u"br"},
    {u"20", u"zh-tw", u"tw"},  {u"21", u"nl", u"nl"},     {u"22", u"pt", u"pt"},
    {u"24", u"da", u"dk"},     {u"25", u"no", u"no"},     {u"26", u"sv", u"se"},
    {u"18", u"zh-cn", u"cn"},  {u"27", u"pl", u"pl"},     {u"28", u"cs", u"cz"},
    {u"29", u"ko", u"kr"},     {u"37", u"fi", u"fi"},     {u"38", u"tr", u"tr"},
    {u"51", u"el", u"gr"},     {u"50", u"ru", u"ru"},     {u"53", u"sk", u"sk"},
    {u"52", u"hu", u"hu"},     {u"56", u"ar-ae", u"ae"},  {u"57", u"he", u"il"},
    {u"58", u"hr", u"hr"},     {u"59", u"sr", u"rs"},     {u"default", u"default", u""},
};

}  // namespace

void initSiteLangMap(SiteLangMap& table) {
  // emplace leaves an existing key untouched, so a map that already holds "1" keeps its own entry,
  // and a second call adds nothing.
  for (const SiteRow& row : kSiteRows) table.emplace(row.siteId, SiteLangEntry{row.langCode, row.country});
}

std::u16string GetLangCodefromSiteId(const SiteLangMap& table, const std::u16string& siteId) {
  const auto it = table.find(siteId);
  // An unknown id such as "4" yields an empty string rather than an error.
  return it == table.end() ? std::u16string() : it->second.langCode;
}
