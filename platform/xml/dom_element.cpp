// Element objects: the node calls plus the element's attributes.
#include "dom_node_base.h"

namespace nx::msxml::detail {

namespace {

// The attribute whose qualified name ("id", "xml:lang") is `name`, or null. Compared as the
// DOM compares names: exactly, by UTF-16 code unit.
xmlAttrPtr findAttribute(xmlNodePtr element, std::u16string_view name) {
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if (domNodeName(reinterpret_cast<xmlNodePtr>(a)) == name) return a;
  return nullptr;
}

class Element final : public NodeBase<Element, IXMLDOMElement> {
 public:
  Element(TreePtr tree, xmlNodePtr node) : tree_(std::move(tree)), node_(node) {}

  const TreePtr& tree() const { return tree_; }
  xmlNodePtr xmlNode() const { return node_; }

  HRESULT get_tagName(BSTR* name) override { return get_nodeName(name); }

  HRESULT getAttribute(BSTR name, VARIANT* value) override {
    if (!value) return E_INVALIDARG;
    VariantInit(value);
    const xmlAttrPtr attribute = findAttribute(node_, bstrView(name));
    if (!attribute) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    // Character and entity references in the value are already resolved by the parser;
    // libxml2 joins the value's text pieces here.
    xmlChar* text = xmlNodeListGetString(node_->doc, attribute->children, 1);
    BSTR out = nullptr;
    const HRESULT hr = newBstr(fromXml(text), &out);
    xmlFree(text);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = out;
    return S_OK;
  }

  HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override {
    if (!elements) return E_INVALIDARG;
    *elements = wrapNodeList(tree_, elementsBelow(node_, bstrView(name)));
    return *elements ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT setAttribute(BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT removeAttribute(BSTR) override { return E_NOTIMPL; }
  HRESULT getAttributeNode(BSTR, IXMLDOMAttribute** a) override { return notOffered(a); }
  HRESULT setAttributeNode(IXMLDOMAttribute*, IXMLDOMAttribute** a) override { return notOffered(a); }
  HRESULT removeAttributeNode(IXMLDOMAttribute*, IXMLDOMAttribute** a) override {
    return notOffered(a);
  }
  HRESULT normalize() override { return E_NOTIMPL; }

 private:
  TreePtr tree_;
  xmlNodePtr node_;
};

class PlainNode final : public NodeBase<PlainNode, IXMLDOMNode> {
 public:
  PlainNode(TreePtr tree, xmlNodePtr node) : tree_(std::move(tree)), node_(node) {}

  const TreePtr& tree() const { return tree_; }
  xmlNodePtr xmlNode() const { return node_; }

 private:
  TreePtr tree_;
  xmlNodePtr node_;
};

}  // namespace

IXMLDOMNode* wrapNode(const TreePtr& tree, xmlNodePtr node) {
  try {
    if (node->type == XML_ELEMENT_NODE) return new Element(tree, node);
    return new PlainNode(tree, node);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace nx::msxml::detail
