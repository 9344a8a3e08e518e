// Small readers over the DOM calls that the walk repeats, with the BSTR and VARIANT
// bookkeeping in one place.
#include "ConfigWalk.h"
#include "nxwin/locale.h"

// Clears `text` first, so a failed read or a non-string value leaves it empty. MSXML's
// getAttribute gives S_FALSE for an absent attribute, and callers that test for S_OK treat that as
// a failure.
HRESULT readAttribute(IXMLDOMElement* element, const char16_t* name, std::u16string& text) {
  text.clear();
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = element->getAttribute(_bstr_t(name), &value);
  if (hr == S_OK && value.vt == VT_BSTR)
    text.assign(value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal));
  VariantClear(&value);
  return hr;
}

// `name` is assigned even when get_nodeName fails; a null BSTR yields an empty name.
HRESULT readNodeName(IXMLDOMNode* node, std::u16string& name) {
  _bstr_t text;
  const HRESULT hr = node->get_nodeName(text.GetAddress());
  name.assign(text.GetBSTR() ? text.GetBSTR() : u"", text.length());
  return hr;
}

// Returns an empty pointer when `node` is null or does not expose IXMLDOMElement.
nx::com::ComPtr<IXMLDOMElement> asElement(IXMLDOMNode* node) {
  nx::com::ComPtr<IXMLDOMElement> element;
  if (node) node->QueryInterface(IID_IXMLDOMElement, element.putVoid());
  return element;
}

// Compares under the user's default locale. Any result other than VARCMP_EQ, including a failed
// comparison, counts as a mismatch.
bool sameName(const std::u16string& name, const char16_t* expected) {
  return VarBstrCmp(_bstr_t(name), _bstr_t(expected), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}
