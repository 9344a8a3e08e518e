// What the DOM objects share: the parsed tree they point into, kept alive by every object
// that holds one of its nodes, and the making of node and list objects for its nodes.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nxwin/msxml_dom.h"

namespace nx::msxml::detail {

// Owns one libxml2 document. A node object outlives a later loadXML of its document: it
// keeps the tree it came from.
class DocumentTree {
 public:
  explicit DocumentTree(xmlDocPtr doc) : doc_(doc) {}
  ~DocumentTree() { xmlFreeDoc(doc_); }
  DocumentTree(const DocumentTree&) = delete;
  DocumentTree& operator=(const DocumentTree&) = delete;

  xmlDocPtr doc() const { return doc_; }

 private:
  xmlDocPtr doc_;
};
using TreePtr = std::shared_ptr<const DocumentTree>;

// An empty document (no element), as after a failed load.
TreePtr emptyTree();
// Parses UTF-16 text; null when it is not well-formed XML (or memory runs out).
TreePtr parseTree(std::u16string_view text);

// A new reference to an object for `node`: an IXMLDOMElement object for elements, a plain
// IXMLDOMNode object for the rest. Null when memory runs out.
IXMLDOMNode* wrapNode(const TreePtr& tree, xmlNodePtr node);
// CoCreateInstance's maker of the document class: an empty document asked for `riid`.
HRESULT createDocument(IUnknown* outer, REFIID riid, void** object);

// A new reference to a list over `nodes`.
IXMLDOMNodeList* wrapNodeList(const TreePtr& tree, std::vector<xmlNodePtr> nodes);

// The elements below `from` (not `from` itself) named `name`, or all for "*", in document
// order. Walks without recursion, so that deep nesting cannot exhaust the stack.
std::vector<xmlNodePtr> elementsBelow(xmlNodePtr from, std::u16string_view name);

// The nodes that an XPath location path selects from `context`, in document order.
// E_FAIL when the expression does not compile or gives something other than nodes.
HRESULT selectFrom(xmlDocPtr doc, xmlNodePtr context, std::u16string_view query,
                   std::vector<xmlNodePtr>* nodes);

// UTF-8 text of the tree as UTF-16 (null is empty).
std::u16string fromXml(const xmlChar* text);
std::u16string_view bstrView(BSTR text);
// A new BSTR for `text`; E_OUTOFMEMORY when it cannot be made.
HRESULT newBstr(std::u16string_view text, BSTR* out);

// The DOM's view of a libxml2 node: its type and its name ("#text", "a:b", ...).
DOMNodeType domNodeType(xmlNodePtr node);
std::u16string domNodeName(xmlNodePtr node);

}  // namespace nx::msxml::detail
