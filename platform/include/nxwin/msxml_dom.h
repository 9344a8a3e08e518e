// The MSXML 3 DOM document: its class, the node, element, node list and document
// interfaces with Windows' slot order (IDispatch first), and the registration of the class
// in this process's class table. Objects are made by CoCreateInstance(CLSID_DOMDocument).
//
// What the tool relies on: loadXML answers S_FALSE for text that is not well-formed and
// leaves an empty document; getAttribute answers S_FALSE with a VT_NULL value for an absent
// attribute; selectNodes/selectSingleNode take XPath 1.0 location paths, which agree with
// MSXML 3's default selection language for plain child paths such as "a/b". Documents never
// load a DTD or an external entity, and entity expansion is bounded.
#pragma once

#include "nxwin/com.h"
#include "nxwin/oleauto.h"

extern const CLSID CLSID_DOMDocument;        // {F6D90F11-9C73-11D3-B32E-00C04F990BB4}
extern const IID IID_IXMLDOMNode;            // {2933BF80-7B36-11D2-B20E-00C04F983E60}
extern const IID IID_IXMLDOMDocument;        // {2933BF81-7B36-11D2-B20E-00C04F983E60}
extern const IID IID_IXMLDOMNodeList;        // {2933BF82-7B36-11D2-B20E-00C04F983E60}
extern const IID IID_IXMLDOMElement;         // {2933BF86-7B36-11D2-B20E-00C04F983E60}

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

// Interfaces that only fill slots here; the objects answer E_NOTIMPL where they appear.
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocumentType;
struct IXMLDOMImplementation;
struct IXMLDOMDocumentFragment;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMAttribute;
struct IXMLDOMEntityReference;
struct IXMLDOMParseError;
struct IXMLDOMNodeList;

struct IXMLDOMNode : IDispatch {
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  virtual HRESULT get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT put_nodeValue(VARIANT value) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** inserted) = 0;
  virtual HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** replaced) = 0;
  virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) = 0;
  virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** appended) = 0;
  virtual HRESULT hasChildNodes(VARIANT_BOOL* has) = 0;
  virtual HRESULT get_ownerDocument(struct IXMLDOMDocument** document) = 0;
  virtual HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
  virtual HRESULT get_nodeTypeString(BSTR* type) = 0;
  virtual HRESULT get_text(BSTR* text) = 0;
  virtual HRESULT put_text(BSTR text) = 0;
  virtual HRESULT get_specified(VARIANT_BOOL* specified) = 0;
  virtual HRESULT get_definition(IXMLDOMNode** definition) = 0;
  virtual HRESULT get_nodeTypedValue(VARIANT* value) = 0;
  virtual HRESULT put_nodeTypedValue(VARIANT value) = 0;
  virtual HRESULT get_dataType(VARIANT* dataType) = 0;
  virtual HRESULT put_dataType(BSTR dataType) = 0;
  virtual HRESULT get_xml(BSTR* xml) = 0;
  virtual HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* result) = 0;
  // XPath location path relative to this node; an empty list when nothing matches,
  // E_FAIL for an expression that does not compile or does not select nodes.
  virtual HRESULT selectNodes(BSTR query, IXMLDOMNodeList** result) = 0;
  // The first node in document order, or S_FALSE and null when nothing matches.
  virtual HRESULT selectSingleNode(BSTR query, IXMLDOMNode** result) = 0;
  virtual HRESULT get_parsed(VARIANT_BOOL* parsed) = 0;
  virtual HRESULT get_namespaceURI(BSTR* uri) = 0;
  virtual HRESULT get_prefix(BSTR* prefix) = 0;
  virtual HRESULT get_baseName(BSTR* name) = 0;
  virtual HRESULT transformNodeToObject(IXMLDOMNode* stylesheet, VARIANT output) = 0;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : IDispatch {
  // S_FALSE and null for an index outside 0..length-1.
  virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  virtual HRESULT nextNode(IXMLDOMNode** next) = 0;
  virtual HRESULT reset() = 0;
  virtual HRESULT get__newEnum(IUnknown** enumerator) = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
  virtual HRESULT get_tagName(BSTR* name) = 0;
  // S_OK and a VT_BSTR value; S_FALSE and VT_NULL when the element has no such attribute.
  virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
  virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
  virtual HRESULT removeAttribute(BSTR name) = 0;
  virtual HRESULT getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) = 0;
  virtual HRESULT setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** old) = 0;
  virtual HRESULT removeAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** removed) = 0;
  virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) = 0;
  virtual HRESULT normalize() = 0;

 protected:
  ~IXMLDOMElement() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
  virtual HRESULT get_doctype(IXMLDOMDocumentType** doctype) = 0;
  virtual HRESULT get_implementation(IXMLDOMImplementation** implementation) = 0;
  // S_FALSE and null for an empty document.
  virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
  virtual HRESULT putref_documentElement(IXMLDOMElement* element) = 0;
  virtual HRESULT createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  virtual HRESULT createDocumentFragment(IXMLDOMDocumentFragment** fragment) = 0;
  virtual HRESULT createTextNode(BSTR data, IXMLDOMText** text) = 0;
  virtual HRESULT createComment(BSTR data, IXMLDOMComment** comment) = 0;
  virtual HRESULT createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) = 0;
  virtual HRESULT createProcessingInstruction(BSTR target, BSTR data,
                                              IXMLDOMProcessingInstruction** pi) = 0;
  virtual HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  virtual HRESULT createEntityReference(BSTR name, IXMLDOMEntityReference** reference) = 0;
  virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** elements) = 0;
  virtual HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  virtual HRESULT nodeFromID(BSTR id, IXMLDOMNode** node) = 0;
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* successful) = 0;
  virtual HRESULT get_readyState(LONG* state) = 0;
  virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
  virtual HRESULT get_url(BSTR* url) = 0;
  virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
  virtual HRESULT put_async(VARIANT_BOOL async) = 0;
  virtual HRESULT abort() = 0;
  // Replaces the document by `text`. S_OK and VARIANT_TRUE for well-formed XML; S_FALSE,
  // VARIANT_FALSE and an empty document otherwise. The text is already UTF-16: an encoding
  // declaration in it is not followed, and a leading byte order mark is skipped.
  virtual HRESULT loadXML(BSTR text, VARIANT_BOOL* successful) = 0;
  virtual HRESULT save(VARIANT destination) = 0;
  virtual HRESULT get_validateOnParse(VARIANT_BOOL* validate) = 0;
  virtual HRESULT put_validateOnParse(VARIANT_BOOL validate) = 0;
  virtual HRESULT get_resolveExternals(VARIANT_BOOL* resolve) = 0;
  virtual HRESULT put_resolveExternals(VARIANT_BOOL resolve) = 0;
  virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* preserve) = 0;
  virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) = 0;
  virtual HRESULT put_onreadystatechange(VARIANT handler) = 0;
  virtual HRESULT put_ondataavailable(VARIANT handler) = 0;
  virtual HRESULT put_ontransformnode(VARIANT handler) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

namespace nx::msxml {

// Adds the DOM document class to this process's class table (nx::com::registerClass), as
// installing MSXML registers it on Windows. Idempotent and cheap; callers that create the
// class call it first, so that no start-up order is needed.
void registerDomDocumentClass();

}  // namespace nx::msxml
