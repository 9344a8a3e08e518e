// The steps of the configuration document walk. Each logs as the rollback member of the
// same name ("CNxOCRollback::handleSiteNode", source file "NxOCRollBack"), and each takes its
// element as a counted reference that it releases when done.
#pragma once

#include <string>

#include "OpResult.h"
#include "SiteLangTable.h"
#include "nxwin/errors.h"
#include "nxwin/msxml_dom.h"

// Walks every ConfigurationSettings/Site of a loaded document: {true, true, 0} whenever the
// selection calls work, also after an exception in the middle of the walk.
void ParseXMLforConfigFlag(IXMLDOMDocument* document, const SiteLangMap& siteLangs,
                           OpResult& result);

// Stores the site's "value" for its language and sets `siteLanguage` for its Build children;
// the "default" site also gives its retry settings.
void handleSiteNode(nx::com::ComPtr<IXMLDOMElement> site, const SiteLangMap& siteLangs,
                    std::u16string& siteLanguage);
// Stores a Lang's "value" under the locale name of its "lcid".
void handleLangNode(nx::com::ComPtr<IXMLDOMElement> lang);
// Stores a Build's "value" under its "id" in the site's language subkey.
void handleBuildNode(nx::com::ComPtr<IXMLDOMElement> build, std::u16string siteLanguage);
// Writes the retry and pass-through settings of the "default" site's children.
void GetRetryValues(nx::com::ComPtr<IXMLDOMElement> site);

// Writes `data` as REG_DWORD `name` below ConfigCheck\<subKey>; true when it was written.
bool CreateLangRegEntry(const std::u16string& subKey, const std::u16string& name, DWORD data);

// Reads attribute `name`: S_OK and its text; S_FALSE when the element has no such attribute;
// the failing HRESULT otherwise. `text` is empty unless the result is S_OK.
HRESULT readAttribute(IXMLDOMElement* element, const char16_t* name, std::u16string& text);
// The node's name, or a failing HRESULT.
HRESULT readNodeName(IXMLDOMNode* node, std::u16string& name);
// The node as an element, or null for a node that is not one.
nx::com::ComPtr<IXMLDOMElement> asElement(IXMLDOMNode* node);
// VarBstrCmp with the user's default locale and no flags: exact, case-sensitive.
bool sameName(const std::u16string& name, const char16_t* expected);
