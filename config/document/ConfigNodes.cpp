// The Site, Lang and Build elements of the configuration document.
#include "ConfigWalk.h"
#include "LocaleName.h"
#include "LogRecord.h"
#include "NxUtilText.h"

namespace {

using ETWLogging::LogRecord;

// Labels passed to every log record of this file.
constexpr const char16_t* kFile = u"NxOCRollBack";
constexpr const char16_t* kSite = u"CNxOCRollback::handleSiteNode";
constexpr const char16_t* kLang = u"CNxOCRollback::handleLangNode";
constexpr const char16_t* kBuild = u"CNxOCRollback::handleBuildNode";
constexpr const char16_t* kDefault = u"default";

// Parses with nx::suite::wtoi and narrows the result to a DWORD.
DWORD number(const std::u16string& text) { return static_cast<DWORD>(nx::suite::wtoi(text)); }

// An attribute that is absent counts as one that could not be read: a number is never
// invented for it (0 would clear the web master flag).
bool readOrLog(IXMLDOMElement* element, const char16_t* name, DWORD line,
               const char16_t* function, std::u16string& text) {
  // Any result other than S_OK, including S_FALSE for an absent attribute, is logged with its
  // HRESULT and reported as false.
  const HRESULT hr = readAttribute(element, name, text);
  if (hr == S_OK) return true;
  LogRecord(ETWLogging::LOG_ERROR, line, function, kFile)
      << function << u" Get attribute failed with value:: " << static_cast<int>(hr) << u" for "
      << name;
  return false;
}

}  // namespace

// Unlike the Lang and Build handlers, a missing id or value returns without logging. When value is
// missing, siteLanguage is left unchanged and keeps whatever an earlier site set.
void handleSiteNode(nx::com::ComPtr<IXMLDOMElement> site, const SiteLangMap& siteLangs,
                    std::u16string& siteLanguage) {
  std::u16string id;
  if (readAttribute(site.get(), u"id", id) != S_OK) return;
  LogRecord(ETWLogging::LOG_NORMAL, 1011, kSite, kFile) << kSite << u" Id Node Passed :: " << id;
  // Only the site whose id equals "default" also reads the retry values.
  if (sameName(id, kDefault)) GetRetryValues(site);

  // The id is mapped to a language through siteLangs. If that yields an empty language, the write
  // below lands on the ConfigCheck key itself, and later Build nodes are rejected.
  const std::u16string language = GetLangCodefromSiteId(siteLangs, id);
  LogRecord(ETWLogging::LOG_NORMAL, 1019, kSite, kFile)
      << kSite << u" GetLangCodefromSiteId Returned Language :: " << language;

  std::u16string value;
  if (readAttribute(site.get(), u"value", value) != S_OK) return;
  if (!CreateLangRegEntry(language, kDefault, number(value)))
    LogRecord(ETWLogging::LOG_ERROR, 1031, kSite, kFile)
        << kSite << u"Writing into the registry for Key - " << language << u" And Name - "
        << kDefault << u" failed ";
  // Set even when the registry write failed, so the Build nodes of this site still write under
  // this language.
  siteLanguage = language;
}

void handleLangNode(nx::com::ComPtr<IXMLDOMElement> lang) {
  std::u16string lcid;
  if (!readOrLog(lang.get(), u"lcid", 924, kLang, lcid)) return;
  // The lcid text is parsed as a number and converted to a locale name, and that name becomes the
  // subkey. A failed conversion stops before any write.
  const OpTextResult locale = ConvertLCIDtoLocale(static_cast<LCID>(nx::suite::wtoi(lcid)));
  if (!locale.succeeded) {
    LogRecord(ETWLogging::LOG_ERROR, 933, kLang, kFile) << kLang << u"Error in converting LCID to locale";
    return;
  }
  LogRecord(ETWLogging::LOG_INFORMATION, 936, kLang, kFile)
      << kLang << u"Locale value after conversion ::" << locale.text;
  LogRecord(ETWLogging::LOG_NORMAL, 937, kLang, kFile) << kLang << u" Lcid Id Passed ::" << lcid;

  std::u16string value;
  if (!readOrLog(lang.get(), u"value", 944, kLang, value)) return;
  LogRecord(ETWLogging::LOG_NORMAL, 947, kLang, kFile) << kLang << u" value Node Passed :: " << value;
  // Stores the value as the "default" entry under the converted locale key.
  if (!CreateLangRegEntry(locale.text, kDefault, number(value)))
    LogRecord(ETWLogging::LOG_ERROR, 952, kLang, kFile)
        << kLang << u"Wrinting into the registry for Key - " << locale.text << u" And Name - "
        << kDefault << u" failed ";
}

// siteLanguage comes from the last handleSiteNode that read a value; an empty one means no site
// supplied a language. For example, with "en-us", id "5678" and value "32", the DWORD 32 is
// written as value "5678" under ConfigCheck\en-us.
void handleBuildNode(nx::com::ComPtr<IXMLDOMElement> build, std::u16string siteLanguage) {
  if (siteLanguage.empty()) {
    LogRecord(ETWLogging::LOG_ERROR, 967, kBuild, kFile) << kBuild << u" strRegLangCode value is empty ";
    return;
  }
  LogRecord(ETWLogging::LOG_NORMAL, 970, kBuild, kFile)
      << kBuild << u" strRegLangCode value is :: " << siteLanguage;

  std::u16string id;
  // The build id becomes the registry value name, so both attributes must be present.
  if (!readOrLog(build.get(), u"id", 976, kBuild, id)) return;
  LogRecord(ETWLogging::LOG_NORMAL, 979, kBuild, kFile) << kBuild << u" Build Id Passed ::" << id;

  std::u16string value;
  if (!readOrLog(build.get(), u"value", 983, kBuild, value)) return;
  LogRecord(ETWLogging::LOG_NORMAL, 986, kBuild, kFile) << kBuild << u" value Node Passed :: " << value;
  if (!CreateLangRegEntry(siteLanguage, id, number(value)))
    LogRecord(ETWLogging::LOG_ERROR, 991, kBuild, kFile)
        << kBuild << u"Wrinting into the registry for Key - " << siteLanguage << u" And Name - "
        << id << u" failed ";
}
