// The document object: loads text into a tree and answers the node calls for the
// document node. Each load replaces the tree; objects taken from an earlier tree keep it.
#include "dom_node_base.h"

namespace nx::msxml::detail {

namespace {

// An IXMLDOMDocument over one parsed tree. NodeBase provides the shared node calls through tree()
// and xmlNode(). The flags below are only stored and read back: parseTree receives nothing but the
// text.
class Document final : public NodeBase<Document, IXMLDOMDocument> {
 public:
  explicit Document(TreePtr tree) : tree_(std::move(tree)) {}

  const TreePtr& tree() const { return tree_; }
  // Casts libxml2's document to a node, so the shared NodeBase calls (childNodes, text,
  // selectNodes) start from the document node itself and domNodeType reports NODE_DOCUMENT.
  xmlNodePtr xmlNode() const { return reinterpret_cast<xmlNodePtr>(tree_->doc()); }

  // A failed parse does not keep the old tree: the document gets a fresh empty tree, *successful
  // is false and the call answers S_FALSE. E_OUTOFMEMORY comes only when even the empty tree
  // cannot be made, and then tree_ is left as it was.
  HRESULT loadXML(BSTR text, VARIANT_BOOL* successful) override {
    TreePtr parsed = parseTree(bstrView(text));
    const bool ok = parsed != nullptr;
    if (!ok) {
      parsed = emptyTree();
      if (!parsed) return E_OUTOFMEMORY;
    }
    tree_ = std::move(parsed);
    if (successful) *successful = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return ok ? S_OK : S_FALSE;
  }

  HRESULT get_documentElement(IXMLDOMElement** element) override {
    if (!element) return E_INVALIDARG;
    *element = nullptr;
    // A tree with no root element, as after a failed load, answers S_FALSE and null.
    const xmlNodePtr root = xmlDocGetRootElement(tree_->doc());
    if (!root) return S_FALSE;
    // The root is an element node, so wrapNode builds an Element and the QueryInterface below
    // finds IXMLDOMElement. Release returns the reference wrapNode gave, leaving the caller only
    // the one QueryInterface added.
    IXMLDOMNode* node = wrapNode(tree_, root);
    if (!node) return E_OUTOFMEMORY;
    const HRESULT hr = node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
    node->Release();
    return hr;
  }

  // Searches from the document node, so any element in the tree with that name can match; the list
  // holds tree_, which keeps its nodes alive.
  HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override {
    if (!elements) return E_INVALIDARG;
    *elements = wrapNodeList(tree_, elementsBelow(xmlNode(), bstrView(name)));
    return *elements ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT get_readyState(LONG* state) override {
    if (!state) return E_INVALIDARG;
    *state = 4;  // completed: loading is synchronous
    return S_OK;
  }
  HRESULT get_async(VARIANT_BOOL* async) override { return getFlag(async_, async); }
  HRESULT put_async(VARIANT_BOOL async) override { return putFlag(async_, async); }
  HRESULT get_validateOnParse(VARIANT_BOOL* v) override { return getFlag(validate_, v); }
  HRESULT put_validateOnParse(VARIANT_BOOL v) override { return putFlag(validate_, v); }
  // Kept for callers that set it; external resources are never resolved whatever it says.
  HRESULT get_resolveExternals(VARIANT_BOOL* v) override { return getFlag(resolveExternals_, v); }
  HRESULT put_resolveExternals(VARIANT_BOOL v) override { return putFlag(resolveExternals_, v); }
  HRESULT get_preserveWhiteSpace(VARIANT_BOOL* v) override { return getFlag(preserveSpace_, v); }
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL v) override { return putFlag(preserveSpace_, v); }
  // There is nothing to stop, because loadXML finishes its work before it returns.
  HRESULT abort() override { return S_OK; }

  HRESULT get_doctype(IXMLDOMDocumentType** d) override { return notOffered(d); }
  HRESULT get_implementation(IXMLDOMImplementation** i) override { return notOffered(i); }
  HRESULT putref_documentElement(IXMLDOMElement*) override { return E_NOTIMPL; }
  // Creation calls answer E_NOTIMPL and set the out pointer to null: documents here are only read,
  // never built.
  HRESULT createElement(BSTR, IXMLDOMElement** e) override { return notOffered(e); }
  HRESULT createDocumentFragment(IXMLDOMDocumentFragment** f) override { return notOffered(f); }
  HRESULT createTextNode(BSTR, IXMLDOMText** t) override { return notOffered(t); }
  HRESULT createComment(BSTR, IXMLDOMComment** c) override { return notOffered(c); }
  HRESULT createCDATASection(BSTR, IXMLDOMCDATASection** c) override { return notOffered(c); }
  HRESULT createProcessingInstruction(BSTR, BSTR, IXMLDOMProcessingInstruction** p) override {
    return notOffered(p);
  }
  HRESULT createAttribute(BSTR, IXMLDOMAttribute** a) override { return notOffered(a); }
  HRESULT createEntityReference(BSTR, IXMLDOMEntityReference** r) override { return notOffered(r); }
  HRESULT createNode(VARIANT, BSTR, BSTR, IXMLDOMNode** n) override { return notOffered(n); }
  HRESULT nodeFromID(BSTR, IXMLDOMNode** n) override { return notOffered(n); }
  // Documents are only ever given as text: nothing is read from a file or the network.
  HRESULT load(VARIANT, VARIANT_BOOL* successful) override {
    if (successful) *successful = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  HRESULT get_parseError(IXMLDOMParseError** e) override { return notOffered(e); }
  HRESULT get_url(BSTR* url) override { return notOffered(url); }
  HRESULT save(VARIANT) override { return E_NOTIMPL; }
  HRESULT put_onreadystatechange(VARIANT) override { return E_NOTIMPL; }
  HRESULT put_ondataavailable(VARIANT) override { return E_NOTIMPL; }
  HRESULT put_ontransformnode(VARIANT) override { return E_NOTIMPL; }

 private:
  static HRESULT getFlag(VARIANT_BOOL flag, VARIANT_BOOL* out) {
    if (!out) return E_INVALIDARG;
    *out = flag;
    return S_OK;
  }
  // Any nonzero VARIANT_BOOL is stored as VARIANT_TRUE, so getFlag only ever answers VARIANT_TRUE
  // or VARIANT_FALSE.
  static HRESULT putFlag(VARIANT_BOOL& flag, VARIANT_BOOL value) {
    flag = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // Never null: the constructor receives an existing tree, and loadXML replaces it only with a
  // parsed or an empty one.
  TreePtr tree_;
  // These defaults are what the get_ calls report before any put_ call.
  VARIANT_BOOL async_ = VARIANT_TRUE;
  VARIANT_BOOL validate_ = VARIANT_TRUE;
  VARIANT_BOOL resolveExternals_ = VARIANT_TRUE;
  VARIANT_BOOL preserveSpace_ = VARIANT_FALSE;
};

}  // namespace

// Creates a document for CoCreateInstance: an empty tree, asked for `riid`.
HRESULT createDocument(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  TreePtr tree = emptyTree();
  if (!tree) return E_OUTOFMEMORY;
  Document* document = nullptr;
  // new reports failure by throwing rather than returning null; that case becomes E_OUTOFMEMORY.
  try {
    document = new Document(std::move(tree));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // When riid is not offered, *object stays null and E_NOINTERFACE is returned; either way Release
  // then gives up the reference taken at construction.
  const HRESULT hr = document->QueryInterface(riid, object);
  document->Release();
  return hr;
}

}  // namespace nx::msxml::detail
