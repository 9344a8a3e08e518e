// Node lists: a fixed sequence of nodes of one tree, taken when the list was made.
#include "dom_node_base.h"

namespace nx::msxml::detail {

namespace {

// Keeps a TreePtr next to the raw xmlNodePtrs, so those nodes stay valid for the whole life of the
// list, even after the document has loaded new text.
class NodeList final : public nx::com::RefCounted<IXMLDOMNodeList> {
 public:
  NodeList(TreePtr tree, std::vector<xmlNodePtr> nodes)
      : tree_(std::move(tree)), nodes_(std::move(nodes)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IXMLDOMNodeList derives from IDispatch, so one pointer answers all three IIDs.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNodeList) {
      *object = static_cast<IXMLDOMNodeList*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, void*, VARIANT*, void*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    // An index outside the list, including a negative one, answers S_FALSE with null rather than
    // an error.
    if (index < 0 || static_cast<std::size_t>(index) >= nodes_.size()) return S_FALSE;
    *item = wrapNode(tree_, nodes_[static_cast<std::size_t>(index)]);
    return *item ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_INVALIDARG;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  // Moves cursor_ through nodes_ in order. get_item does not move the cursor, and reset puts it
  // back at the first node.
  HRESULT nextNode(IXMLDOMNode** next) override {
    if (!next) return E_INVALIDARG;
    if (cursor_ >= nodes_.size()) {
      *next = nullptr;
      return S_FALSE;
    }
    return get_item(static_cast<LONG>(cursor_++), next);
  }
  HRESULT reset() override {
    cursor_ = 0;
    return S_OK;
  }
  HRESULT get__newEnum(IUnknown** enumerator) override {
    if (enumerator) *enumerator = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Being private, no code outside the class can destroy a list or declare one on the stack; lists
  // are made only by wrapNodeList.
  ~NodeList() = default;

  TreePtr tree_;
  std::vector<xmlNodePtr> nodes_;
  std::size_t cursor_ = 0;
};

}  // namespace

// Turns a failed allocation into a null result, which callers such as get_childNodes report as
// E_OUTOFMEMORY.
IXMLDOMNodeList* wrapNodeList(const TreePtr& tree, std::vector<xmlNodePtr> nodes) {
  try {
    return new NodeList(tree, std::move(nodes));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace nx::msxml::detail
