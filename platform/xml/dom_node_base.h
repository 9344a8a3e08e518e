// The part every DOM object shares: reference counting, QueryInterface across IUnknown,
// IDispatch, IXMLDOMNode and the object's own interface, and the IXMLDOMNode calls that
// read the tree. `Derived` supplies tree() and xmlNode(); `Interface` is IXMLDOMNode or an
// interface derived from it. Calls that change the tree, late binding and transformations
// answer E_NOTIMPL: the tool only reads documents.
#pragma once

#include <atomic>
#include <type_traits>
#include <vector>

#include "dom_tree.h"
#include "nxwin/errors.h"

namespace nx::msxml::detail {

// The base reaches tree() and xmlNode() through a static cast to Derived, so both calls are
// resolved at compile time. A Derived that lacks either one fails to build, instead of failing
// when the program runs.
template <class Derived, class Interface>
class NodeBase : public nx::com::RefCounted<Interface> {
 public:
  // ---- IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Every accepted IID gets the same pointer. Interface derives from IXMLDOMNode, which derives
    // from IDispatch and IUnknown, so one vtable serves all of them. For a plain node, ownIid
    // simply repeats IID_IXMLDOMNode.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode ||
        riid == ownIid()) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  // ---- IDispatch: never used late-bound here.
  HRESULT GetTypeInfoCount(UINT* count) override {
    // The count is set to zero even though the call fails, so a caller that reads it sees no type
    // information.
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, void*, VARIANT*, void*, UINT*) override {
    return E_NOTIMPL;
  }

  // ---- IXMLDOMNode: reading
  HRESULT get_nodeName(BSTR* name) override {
    if (!name) return E_INVALIDARG;
    return newBstr(domNodeName(node()), name);
  }
  HRESULT get_nodeValue(VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    // Only text-bearing kinds have a value, which is their content as a BSTR. Elements, documents
    // and all other kinds answer VT_NULL with S_FALSE.
    switch (domNodeType(node())) {
      case NODE_TEXT:
      case NODE_CDATA_SECTION:
      case NODE_COMMENT:
      case NODE_PROCESSING_INSTRUCTION:
      case NODE_ATTRIBUTE:
        return textVariant(value);
      default:
        value->vt = VT_NULL;
        return S_FALSE;
    }
  }
  HRESULT get_nodeType(DOMNodeType* type) override {
    if (!type) return E_INVALIDARG;
    *type = domNodeType(node());
    return S_OK;
  }
  HRESULT get_parentNode(IXMLDOMNode** parent) override {
    xmlNodePtr n = node();
    // A document node never reports a parent. For an attribute, libxml2's parent is the element
    // that owns it, and that element is what gets returned.
    const bool hasParent = n->type != XML_DOCUMENT_NODE && n->parent != nullptr;
    return related(hasParent ? n->parent : nullptr, parent);
  }
  // Takes a snapshot of the children at call time; later walks of the list do not see the tree
  // again.
  HRESULT get_childNodes(IXMLDOMNodeList** children) override {
    if (!children) return E_INVALIDARG;
    std::vector<xmlNodePtr> nodes;
    for (xmlNodePtr c = node()->children; c; c = c->next) nodes.push_back(c);
    *children = wrapNodeList(tree(), std::move(nodes));
    return *children ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_firstChild(IXMLDOMNode** child) override { return related(node()->children, child); }
  // libxml2 keeps a last pointer next to children, so finding the last child needs no walk.
  HRESULT get_lastChild(IXMLDOMNode** child) override { return related(node()->last, child); }
  // The document node has no siblings in the DOM, so any prev or next that libxml2 holds there is
  // hidden.
  HRESULT get_previousSibling(IXMLDOMNode** sibling) override {
    return related(node()->type == XML_DOCUMENT_NODE ? nullptr : node()->prev, sibling);
  }
  HRESULT get_nextSibling(IXMLDOMNode** sibling) override {
    return related(node()->type == XML_DOCUMENT_NODE ? nullptr : node()->next, sibling);
  }
  HRESULT hasChildNodes(VARIANT_BOOL* has) override {
    if (!has) return E_INVALIDARG;
    *has = node()->children ? VARIANT_TRUE : VARIANT_FALSE;
    // Returns S_FALSE for a childless node, so a caller that only tests SUCCEEDED must still read
    // *has.
    return *has ? S_OK : S_FALSE;
  }
  HRESULT get_nodeTypeString(BSTR* type) override {
    // The table is indexed by DOMNodeType. NODE_INVALID (0) gives the empty string, NODE_ELEMENT
    // (1) gives "element", and so on up to NODE_NOTATION (12), the highest value domNodeType
    // returns.
    static constexpr const char16_t* kNames[] = {
        u"",         u"element", u"attribute", u"text",    u"cdatasection",
        u"entityreference", u"entity", u"processinginstruction", u"comment", u"document",
        u"documenttype", u"documentfragment", u"notation"};
    if (!type) return E_INVALIDARG;
    return newBstr(kNames[domNodeType(node())], type);
  }
  HRESULT get_text(BSTR* text) override {
    if (!text) return E_INVALIDARG;
    // For an element or a document, xmlNodeGetContent joins the text of all descendants. It may
    // return null, which becomes an empty BSTR.
    xmlChar* content = xmlNodeGetContent(node());
    const HRESULT hr = newBstr(fromXml(content), text);
    xmlFree(content);
    return hr;
  }
  HRESULT get_specified(VARIANT_BOOL* specified) override {
    if (!specified) return E_INVALIDARG;
    *specified = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT selectNodes(BSTR query, IXMLDOMNodeList** result) override {
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    std::vector<xmlNodePtr> nodes;
    // selectFrom evaluates the query with node() as its context. If the query fails, its HRESULT
    // is returned and *result stays null.
    if (const HRESULT hr = selectFrom(tree()->doc(), node(), bstrView(query), &nodes); FAILED(hr))
      return hr;
    *result = wrapNodeList(tree(), std::move(nodes));
    return *result ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT selectSingleNode(BSTR query, IXMLDOMNode** result) override {
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    std::vector<xmlNodePtr> nodes;
    if (const HRESULT hr = selectFrom(tree()->doc(), node(), bstrView(query), &nodes); FAILED(hr))
      return hr;
    // Returns the first node selectFrom produced, or S_FALSE and null when nothing matched.
    return related(nodes.empty() ? nullptr : nodes.front(), result);
  }
  HRESULT get_parsed(VARIANT_BOOL* parsed) override {
    if (!parsed) return E_INVALIDARG;
    *parsed = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_namespaceURI(BSTR* uri) override {
    if (!uri) return E_INVALIDARG;
    xmlNodePtr n = node();
    const bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    // A node with no namespace, or of a kind that has no name, answers an empty string rather than
    // S_FALSE.
    return newBstr(named && n->ns ? fromXml(n->ns->href) : u"", uri);
  }
  HRESULT get_prefix(BSTR* prefix) override {
    if (!prefix) return E_INVALIDARG;
    xmlNodePtr n = node();
    const bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    // A default namespace has a null prefix, which fromXml turns into an empty string.
    return newBstr(named && n->ns ? fromXml(n->ns->prefix) : u"", prefix);
  }
  HRESULT get_baseName(BSTR* name) override {
    if (!name) return E_INVALIDARG;
    xmlNodePtr n = node();
    const bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE ||
                       n->type == XML_PI_NODE || n->type == XML_ENTITY_REF_NODE;
    // Gives the local part only: for "xml:lang" this is "lang".
    return newBstr(named ? fromXml(n->name) : u"", name);
  }

  // ---- IXMLDOMNode: not offered
  HRESULT put_nodeValue(VARIANT) override { return E_NOTIMPL; }
  // Each of these answers E_NOTIMPL. Those with an out pointer also set it to null, so a caller
  // never releases a value it did not get.
  HRESULT get_attributes(IXMLDOMNamedNodeMap** a) override { return notOffered(a); }
  HRESULT insertBefore(IXMLDOMNode*, VARIANT, IXMLDOMNode** n) override { return notOffered(n); }
  HRESULT replaceChild(IXMLDOMNode*, IXMLDOMNode*, IXMLDOMNode** n) override { return notOffered(n); }
  HRESULT removeChild(IXMLDOMNode*, IXMLDOMNode** n) override { return notOffered(n); }
  HRESULT appendChild(IXMLDOMNode*, IXMLDOMNode** n) override { return notOffered(n); }
  HRESULT get_ownerDocument(IXMLDOMDocument** d) override { return notOffered(d); }
  HRESULT cloneNode(VARIANT_BOOL, IXMLDOMNode** n) override { return notOffered(n); }
  HRESULT put_text(BSTR) override { return E_NOTIMPL; }
  HRESULT get_definition(IXMLDOMNode** n) override { return notOffered(n); }
  // Since no data types are kept, the typed value is the same as the plain node value.
  HRESULT get_nodeTypedValue(VARIANT* v) override { return get_nodeValue(v); }
  HRESULT put_nodeTypedValue(VARIANT) override { return E_NOTIMPL; }
  // No data type is ever attached, so the answer is always VT_NULL with S_FALSE.
  HRESULT get_dataType(VARIANT* v) override {
    if (!v) return E_INVALIDARG;
    VariantInit(v);
    v->vt = VT_NULL;
    return S_FALSE;
  }
  HRESULT put_dataType(BSTR) override { return E_NOTIMPL; }
  HRESULT get_xml(BSTR* xml) override { return notOffered(xml); }
  HRESULT transformNode(IXMLDOMNode*, BSTR* out) override { return notOffered(out); }
  HRESULT transformNodeToObject(IXMLDOMNode*, VARIANT) override { return E_NOTIMPL; }

 protected:
  // These are protected, so a NodeBase can only be made or destroyed as part of Derived; for that
  // reason the destructor need not be virtual.
  NodeBase() = default;
  ~NodeBase() = default;

  const TreePtr& tree() const { return static_cast<const Derived*>(this)->tree(); }
  xmlNodePtr node() const { return static_cast<const Derived*>(this)->xmlNode(); }

  // A node reached from this one: S_OK and a new reference, or S_FALSE and null.
  HRESULT related(xmlNodePtr target, IXMLDOMNode** out) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // A null target is an ordinary end (no parent, no next sibling), not an error. wrapNode
    // returns null only when allocation throws, and the wrapper shares tree(), which keeps the
    // target valid.
    if (!target) return S_FALSE;
    *out = wrapNode(tree(), target);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  template <class T>
  static HRESULT notOffered(T** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Each if constexpr returns, so only the branch that matches Interface takes effect; any other
  // Interface falls through to IID_IXMLDOMNode.
  static const IID& ownIid() {
    if constexpr (std::is_same_v<Interface, IXMLDOMElement>) return IID_IXMLDOMElement;
    if constexpr (std::is_same_v<Interface, IXMLDOMDocument>) return IID_IXMLDOMDocument;
    return IID_IXMLDOMNode;
  }

  // Used by get_nodeValue for the text-bearing kinds. The libxml2 buffer is freed before an error
  // is returned, and on failure value stays as VariantInit left it.
  HRESULT textVariant(VARIANT* value) const {
    xmlChar* content = xmlNodeGetContent(node());
    BSTR text = nullptr;
    const HRESULT hr = newBstr(fromXml(content), &text);
    xmlFree(content);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  }

};

}  // namespace nx::msxml::detail
