// Names, node types and text between libxml2's UTF-8 and the DOM's BSTRs.
#include "dom_tree.h"
#include "nxwin/errors.h"
#include "nxwin/text.h"

namespace nx::msxml::detail {

// A null libxml2 string, such as missing content, becomes an empty string rather than an error.
std::u16string fromXml(const xmlChar* text) {
  if (!text) return {};
  return nx::text::fromUtf8(reinterpret_cast<const char*>(text));
}

// Uses the BSTR's stored length, so a null BSTR gives an empty view and any embedded NULs are
// kept.
std::u16string_view bstrView(BSTR text) {
  if (!text) return {};
  return std::u16string_view(text, SysStringLen(text));
}

// out must be non-null, which every caller checks first. The copy has exactly text.size() units,
// so an empty view gives an empty BSTR.
HRESULT newBstr(std::u16string_view text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Two libxml2 kinds can map to one DOM type. Kinds with no DOM counterpart, such as element or
// attribute declarations, become NODE_INVALID.
DOMNodeType domNodeType(xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: return NODE_ENTITY;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE: return NODE_NOTATION;
    default: return NODE_INVALID;
  }
}

std::u16string domNodeName(xmlNodePtr node) {
  switch (domNodeType(node)) {
    case NODE_ELEMENT:
    case NODE_ATTRIBUTE: {
      std::u16string name;
      // Builds the qualified name: prefix "xml" and name "lang" give "xml:lang". A default
      // namespace has no prefix, so only the local name remains.
      if (node->ns && node->ns->prefix) name = fromXml(node->ns->prefix) + u':';
      return name + fromXml(node->name);
    }
    case NODE_TEXT: return u"#text";
    case NODE_CDATA_SECTION: return u"#cdata-section";
    case NODE_COMMENT: return u"#comment";
    case NODE_DOCUMENT: return u"#document";
    case NODE_DOCUMENT_FRAGMENT: return u"#document-fragment";
    // Processing instructions and entity references use their libxml2 name unchanged.
    default: return fromXml(node->name);
  }
}

}  // namespace nx::msxml::detail
