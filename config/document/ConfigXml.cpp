/*
 * Turns configuration XML text into registry values. parseXML creates an MSXML DOM document, loads
 * the text and hands it to ParseXMLforConfigFlag, which selects every ConfigurationSettings/Site
 * element. Each Site goes first to handleSiteNode, which stores its value and updates the language
 * shared across the walk; walkChildren then sends its Lang and Build children to their handlers.
 * Failures before the walk give codes 3 to 5 from parseXML and 1 or 2 from ParseXMLforConfigFlag;
 * once the walk begins, the result is success.
 */
#include "ConfigXml.h"

#include "ConfigWalk.h"
#include "LogRecord.h"

namespace {

using ETWLogging::LogRecord;
using nx::com::ComPtr;

constexpr const char16_t* kFile = u"NxOCRollBack";
constexpr const char16_t* kParseXml = u"CNxOCRollback::parseXML";
constexpr const char16_t* kParseForFlag = u"CNxOCRollback::ParseXMLforConfigFlag";
constexpr const char16_t* kSitePath = u"ConfigurationSettings/Site";

// Codes of the failures before the walk starts.
constexpr DWORD kNoDocument = 1;
constexpr DWORD kSelectionFailed = 2;
constexpr DWORD kDomNotCreated = 3;
constexpr DWORD kDomMissing = 4;
constexpr DWORD kLoadFailed = 5;

// Handles the children of one Site in document order. A Site whose child list cannot be read, or
// is null, contributes nothing beyond handleSiteNode's own values.
void walkChildren(IXMLDOMElement* site, const std::u16string& siteLanguage) {
  ComPtr<IXMLDOMNodeList> children;
  if (FAILED(site->get_childNodes(children.put())) || !children) return;
  LONG count = 0;
  children->get_length(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> child;
    children->get_item(i, child.put());
    // Comments, processing instructions and text between elements are not settings.
    ComPtr<IXMLDOMElement> element = asElement(child.get());
    std::u16string name;
    if (!element || FAILED(readNodeName(element.get(), name))) continue;
    // Names compare exactly and case-sensitively, so a "lang" or "BUILD" element is only logged as
    // unsupported.
    if (name == u"Lang")
      handleLangNode(element);
    else if (name == u"Build")
      handleBuildNode(element, siteLanguage);
    else
      LogRecord(ETWLogging::LOG_NORMAL, 346, kParseForFlag, kFile)
          << kParseForFlag << u" Node Name not supported " << name;
  }
}

}  // namespace

void parseXML(const std::u16string& configXml, const SiteLangMap& siteLangs, OpResult& result) {
  nx::msxml::registerDomDocumentClass();
  ComPtr<IXMLDOMDocument> document;
  const HRESULT created = CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL,
                                           IID_IXMLDOMDocument, document.putVoid());
  // A failing HRESULT gives 3, and a success that leaves no object gives 4, so the two cases stay
  // distinguishable.
  if (FAILED(created)) {
    result = OpResult{false, false, kDomNotCreated};
    return;
  }
  if (!document) {
    result = OpResult{false, false, kDomMissing};
    return;
  }
  // Text that is not well-formed loads as an empty document (S_FALSE): the walk then finds
  // no site and the values of earlier runs decide.
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(document->loadXML(_bstr_t(configXml), &loaded))) {
    result = OpResult{false, false, kLoadFailed};
    return;
  }
  LogRecord(ETWLogging::LOG_INFORMATION, 265, kParseXml, kFile) << kParseXml << u"Load XML Successful";
  // From here on, the result is whatever the walk sets.
  ParseXMLforConfigFlag(document.get(), siteLangs, result);
}

void ParseXMLforConfigFlag(IXMLDOMDocument* document, const SiteLangMap& siteLangs,
                           OpResult& result) {
  if (!document) {
    result = OpResult{false, false, kNoDocument};
    return;
  }
  try {
    const _bstr_t sitePath(kSitePath);
    ComPtr<IXMLDOMNode> firstSite;
    if (FAILED(document->selectSingleNode(sitePath, firstSite.put()))) {
      LogRecord(ETWLogging::LOG_ERROR, 291, kParseForFlag, kFile)
          << kParseForFlag << u"Select Single node Failed";
      result = OpResult{false, false, kNoDocument};
      return;
    }
    ComPtr<IXMLDOMNodeList> sites;
    // A null list with a successful HRESULT also counts as a failure and gives code 2.
    if (FAILED(document->selectNodes(sitePath, sites.put())) || !sites) {
      LogRecord(ETWLogging::LOG_ERROR, 297, kParseForFlag, kFile)
          << kParseForFlag << u"selectNodes node Failed";
      result = OpResult{false, false, kSelectionFailed};
      return;
    }
    LONG count = 0;
    sites->get_length(&count);
    LogRecord(ETWLogging::LOG_INFORMATION, 303, kParseForFlag, kFile)
        << kParseForFlag << u"Total number of Language Node " << static_cast<int>(count);

    // One language for the whole walk: a Site whose value cannot be read leaves the
    // previous Site's language to its Build children.
    std::u16string siteLanguage;
    // handleSiteNode must run before walkChildren because it sets siteLanguage, which
    // handleBuildNode takes by value for this Site's Build children.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> item;
      sites->get_item(i, item.put());
      ComPtr<IXMLDOMElement> site = asElement(item.get());
      // Items that are not elements are skipped without a record.
      if (!site) continue;
      handleSiteNode(site, siteLangs, siteLanguage);
      walkChildren(site.get(), siteLanguage);
    }
  } catch (const char*) {
    LogRecord(ETWLogging::LOG_ERROR, 354, kParseForFlag, kFile)
        << kParseForFlag << u"Unhandled exception caught in GetConfigCheckData";
  } catch (...) {
    LogRecord(ETWLogging::LOG_ERROR, 358, kParseForFlag, kFile)
        << kParseForFlag << u"Unhandled exception caught in GetConfigCheckData";
  }
  // What was written before an exception stays, and the run goes on from it.
  result = OpResult{true, true, 0};
}
