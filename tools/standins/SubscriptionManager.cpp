/*
 * Implements the subscription manager and product objects over registry state, plus the
 * machine-side helpers that seed and read that state. createSubscriptionManager builds a Manager,
 * and GetSubInfo hands out a Product for an id that has a Products subkey. The Product stages
 * properties with SetProperty and writes them as REG_SZ values on CommitSubInfo. Test options are
 * read again on every call, so a test can change them between calls. A shared counter tracks live
 * objects.
 */
#include "SubscriptionManager.h"

#include <atomic>
#include <map>

#include "NxSubMgr.h"
#include "StandInRegistry.h"
#include "nxwin/errors.h"
#include "nxwin/oleauto.h"
#include "nxwin/text.h"

namespace nx::standins {

namespace {

std::atomic<long> liveObjects{0};

std::u16string optionsKey(const std::u16string& id) { return std::u16string(kProductOptionsKey) + u"\\" + id; }
std::u16string productKey(const std::u16string& id) { return std::u16string(kProductsKey) + u"\\" + id; }

// The stored DWORD is taken bit for bit as an HRESULT, so a value with the top bit set is a
// failure; a missing value means S_OK.
HRESULT optionHr(const std::u16string& key, const char16_t* name) {
  return static_cast<HRESULT>(readDword(key, name).value_or(S_OK));
}

// A null status pointer is allowed. The old contents are cleared before the number is stored as
// VT_UI4.
void setStatus(VARIANT* status, ULONG value) {
  if (status == nullptr) return;
  VariantClear(status);
  status->vt = VT_UI4;
  status->ulVal = value;
}

// Reference counting shared by the stand-in's objects.
template <class Interface>
class Counted : public Interface {
 public:
  Counted() { ++liveObjects; }
  virtual ~Counted() { --liveObjects; }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, void*, VARIANT*, void*, UINT*) override { return E_NOTIMPL; }
  HRESULT Slot7() override { return E_NOTIMPL; }

 protected:
  // Hands out this object for IUnknown, IDispatch and, when offerOwn is true, its own interface,
  // adding a reference for the caller.
  HRESULT answer(REFIID riid, const IID& own, bool offerOwn, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || (offerOwn && riid == own)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  // Starts at one, the reference held by whoever called new. The object deletes itself when the
  // count reaches zero.
  std::atomic<ULONG> refs_{1};
};

class Product final : public Counted<INxSubInfo> {
 public:
  explicit Product(std::u16string id) : id_(std::move(id)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    // Read on each query, so NoSubInfo can change after the object exists.
    const bool offer = readDword(optionsKey(id_), u"NoSubInfo").value_or(0) == 0;
    return answer(riid, IID_INxSubInfo, offer, object);
  }

  HRESULT SetProperty(BSTR name, BSTR value, VARIANT* status) override {
    const std::u16string options = optionsKey(id_);
    // The status is set before the HRESULT is checked, so a failing call still reports the
    // configured status and stages nothing. A name set twice keeps its last value.
    setStatus(status, readDword(options, u"SetPropertyStatus").value_or(NXSUB_STATUS_OK));
    const HRESULT hr = optionHr(options, u"SetPropertyHr");
    if (FAILED(hr)) return hr;
    staged_[std::u16string(name, SysStringLen(name))] = std::u16string(value, SysStringLen(value));
    return S_OK;
  }

  HRESULT CommitSubInfo(VARIANT* status) override {
    // Writes in name order. On the first failing write it returns with everything still staged,
    // while the values already written stay in the registry.
    for (const auto& [name, value] : staged_) {
      const DWORD rc = writeString(productKey(id_), name, value);
      if (rc != 0) {
        setStatus(status, kSubStatusUnknownProduct);
        return HRESULT_FROM_WIN32(rc);
      }
    }
    staged_.clear();
    setStatus(status, NXSUB_STATUS_OK);
    return S_OK;
  }

 private:
  std::u16string id_;
  std::map<std::u16string, std::u16string> staged_;
};

BSTR allocId(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// One element of the list as the manager hands it out.
void fillElement(VARIANT& element, const std::u16string& entry) {
  VariantInit(&element);
  // "<i4>" yields a VT_I4 element holding 4; "<null>" yields a VT_BSTR with a null string.
  if (entry == u"<i4>") {
    element.vt = VT_I4;
    element.lVal = 4;
  } else {
    element.vt = VT_BSTR;
    element.bstrVal = entry == u"<null>" ? nullptr : allocId(entry);
  }
}

SAFEARRAY* variantArray(const std::vector<std::u16string>& ids, UINT dims) {
  // With dims 1 only the first bound is used. With 2 the array gets a second dimension of one
  // element, and each id goes at index {i, 0}.
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(ids.size()), 0}, {1, 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, dims, bounds);
  if (array == nullptr) return nullptr;
  for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) {
    VARIANT element;
    fillElement(element, ids[static_cast<std::size_t>(i)]);
    LONG indices[2] = {i, 0};
    SafeArrayPutElement(array, indices, &element);
    // SafeArrayPutElement stores its own copy, so the local variant is cleared here; bstrArray
    // frees its string for the same reason.
    VariantClear(&element);
  }
  return array;
}

SAFEARRAY* bstrArray(const std::vector<std::u16string>& ids) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(ids.size()));
  if (array == nullptr) return nullptr;
  for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) {
    BSTR id = allocId(ids[static_cast<std::size_t>(i)]);
    SafeArrayPutElement(array, &i, id);
    SysFreeString(id);
  }
  return array;
}

class Manager final : public Counted<INxSubMgr> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override { return answer(riid, IID_INxSubMgr, true, object); }

  HRESULT GetSubInfo(BSTR appId, LONG, VARIANT* status, IUnknown** subInfo) override {
    if (subInfo == nullptr) return E_POINTER;
    *subInfo = nullptr;
    const std::u16string id(appId == nullptr ? u"" : std::u16string(appId, SysStringLen(appId)));
    // A null id, or one without a Products subkey (compared without case), gets
    // kSubStatusUnknownProduct and S_OK with no object.
    if (appId == nullptr || subkeyIndex(id) < 0) {
      setStatus(status, kSubStatusUnknownProduct);
      return S_OK;
    }
    const std::u16string options = optionsKey(id);
    setStatus(status, readDword(options, u"GetSubInfoStatus").value_or(NXSUB_STATUS_OK));
    const HRESULT hr = optionHr(options, u"GetSubInfoHr");
    // A failing HRESULT or a nonzero NullObject returns with subInfo still null, after the status
    // is already set. The new Product's first reference goes to the caller.
    if (FAILED(hr) || readDword(options, u"NullObject").value_or(0) != 0) return hr;
    *subInfo = static_cast<INxSubInfo*>(new Product(id));
    return hr;
  }

  HRESULT Slot9() override { return E_NOTIMPL; }
  HRESULT Slot10() override { return E_NOTIMPL; }

  HRESULT GetSubInfoAppList(VARIANT* appList, VARIANT* status) override {
    if (appList == nullptr || status == nullptr) return E_POINTER;
    VariantClear(appList);
    // AppListStatusText, when present, replaces the numeric status with a BSTR of its text.
    if (const auto text = readString(kSubscriptionKey, u"AppListStatusText")) {
      VariantClear(status);
      status->vt = VT_BSTR;
      status->bstrVal = allocId(*text);
    } else {
      setStatus(status, readDword(kSubscriptionKey, u"AppListStatus").value_or(NXSUB_STATUS_OK));
    }
    const std::vector<std::u16string> ids = subscriptionAppList();
    const std::u16string shape = readString(kSubscriptionKey, u"AppListShape").value_or(u"vector");
    if (shape == u"bstr") {
      appList->vt = VT_BSTR;
      appList->bstrVal = allocId(ids.empty() ? std::u16string() : ids.front());
    } else if (shape == u"matrix" || shape == u"vector" || shape == u"bstrs") {
      SAFEARRAY* array = shape == u"bstrs" ? bstrArray(ids) : variantArray(ids, shape == u"matrix" ? 2 : 1);
      if (array == nullptr) return E_OUTOFMEMORY;
      appList->vt = VT_ARRAY | (shape == u"bstrs" ? VT_BSTR : VT_VARIANT);
      appList->parray = array;
    }
    // AppListHr is returned even though appList and status are already filled.
    return optionHr(kSubscriptionKey, u"AppListHr");
  }

 private:
  static long subkeyIndex(const std::u16string& id) {
    const auto names = subkeyNames(kProductsKey);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (nx::text::equalsIgnoreCase(names[i], id)) return static_cast<long>(i);
    return -1;
  }
};

}  // namespace

HRESULT createSubscriptionManager(IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  const HRESULT fail = optionHr(kSubscriptionKey, u"CreateHr");
  if (FAILED(fail)) return fail;
  auto* manager = new Manager();
  // The Manager's own reference is dropped after QueryInterface. On success the caller holds the
  // only one; for an unknown interface the count reaches zero and the object is deleted.
  const HRESULT hr = manager->QueryInterface(riid, object);
  manager->Release();
  return hr;
}

void registerSubscriptionManager() { nx::com::registerClass(CLSID_NxSubMgr, &createSubscriptionManager); }

long liveSubscriptionObjects() { return liveObjects.load(); }

void setSubscriptionProducts(const std::vector<std::u16string>& ids) {
  writeMultiString(kSubscriptionKey, u"AppList", ids);
  // The placeholders get no product key. Keys already present keep their committed properties, and
  // products no longer listed are not removed.
  for (const auto& id : ids)
    if (id != u"<null>" && id != u"<i4>") createNewKey(productKey(id));
}

std::vector<std::u16string> subscriptionAppList() {
  return readMultiString(kSubscriptionKey, u"AppList").value_or(std::vector<std::u16string>{});
}

std::vector<std::pair<std::u16string, std::u16string>> committedProperties(const std::u16string& id) {
  return readStrings(productKey(id));
}

}  // namespace nx::standins
