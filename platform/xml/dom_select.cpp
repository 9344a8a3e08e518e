// Finding nodes: XPath location paths and the walk by element name.
#include <libxml/xpath.h>

#include "dom_tree.h"
#include "nxwin/errors.h"
#include "nxwin/text.h"

namespace nx::msxml::detail {

namespace {

void ignoreError(void* /*context*/, xmlErrorPtr /*error*/) {}

struct XPathContextFree {
  void operator()(xmlXPathContextPtr c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObjectPtr o) const { xmlXPathFreeObject(o); }
};

}  // namespace

HRESULT selectFrom(xmlDocPtr doc, xmlNodePtr context, std::u16string_view query,
                   std::vector<xmlNodePtr>* nodes) {
  nodes->clear();
  const std::string expression = nx::text::toUtf8(query);
  if (expression.empty() || expression.find('\0') != std::string::npos) return E_FAIL;
  std::unique_ptr<xmlXPathContext, XPathContextFree> xpath(xmlXPathNewContext(doc));
  if (!xpath) return E_OUTOFMEMORY;
  xpath->node = context;
  xpath->error = ignoreError;
  std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), xpath.get()));
  if (!result || result->type != XPATH_NODESET) return E_FAIL;
  if (const xmlNodeSetPtr set = result->nodesetval) {
    for (int i = 0; i < set->nodeNr; ++i) {
      // Namespace nodes are copies that die with the result, and no DOM node stands for them.
      if (set->nodeTab[i]->type == XML_NAMESPACE_DECL) continue;
      nodes->push_back(set->nodeTab[i]);
    }
  }
  return S_OK;
}

std::vector<xmlNodePtr> elementsBelow(xmlNodePtr from, std::u16string_view name) {
  std::vector<xmlNodePtr> found;
  xmlNodePtr n = from->children;
  while (n) {
    if (n->type == XML_ELEMENT_NODE) {
      if (name == u"*" || domNodeName(n) == name) found.push_back(n);
      if (n->children) {
        n = n->children;
        continue;
      }
    }
    while (n != from && !n->next) n = n->parent;
    n = n == from ? nullptr : n->next;
  }
  return found;
}

}  // namespace nx::msxml::detail
