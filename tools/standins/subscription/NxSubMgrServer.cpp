// The in-process server library of the subscription manager stand-in: the machine copies
// it to the suite's folder as "NxSubMgr.dll" and registers it under
// HKCR\CLSID\{9BE8D7B2-...}\InprocServer32; CoCreateInstance loads it and asks its export
// for the class factory.
#include "NxSubMgr.h"
#include "SubscriptionManager.h"
#include "nxwin/errors.h"

namespace {

// Lives as long as the library; its references do not keep anything alive.
class ClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return nx::standins::createSubscriptionManager(outer, riid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

ClassFactory factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                              LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_NxSubMgr) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, object);
}
