// A tiny in-process COM server library for the class-creation tests: one class whose objects
// answer IUnknown and a test interface with a single method at slot 3.
#include <atomic>
#include <cstring>

#include "ComTestServer.h"
#include "nxwin/errors.h"

namespace {

constexpr GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kClass = nx::test::kTestServerClass;
constexpr GUID kAnswer = nx::test::kTestAnswerInterface;

// Compares GUIDs byte for byte; every interface and class check here uses it.
bool same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

using IAnswer = nx::test::ITestAnswer;

class Object final : public IAnswer {
 public:
  // A match adds a reference before handing out the pointer, so the caller owns what it gets;
  // otherwise out is nulled and a failure code returned.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (same(riid, kUnknown) || same(riid, kAnswer)) {
      AddRef();
      *out = static_cast<IAnswer*>(this);
      return S_OK;
    }
    *out = nullptr;
    return static_cast<HRESULT>(0x80004002u);
  }
  ULONG AddRef() override { return ++refs_; }
  // The new count is kept in a local before delete, so nothing reads the object after it is freed.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  LONG Answer() override { return 42; }

 private:
  // Starts at 1: the creator holds the first reference.
  std::atomic<ULONG> refs_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (same(riid, kUnknown) || same(riid, kClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return static_cast<HRESULT>(0x80004002u);
  }
  // g_factory lives as long as the library, so its counts are constant and Release never deletes
  // it.
  ULONG AddRef() override { return 2; }  // static object
  ULONG Release() override { return 1; }
  // The new object starts at 1, QueryInterface raises it to 2 on success, and Release drops the
  // creator's reference, leaving the caller the only one. If the interface isn't offered the count
  // goes from 1 to 0 and the object deletes itself.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    *out = nullptr;
    if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);  // CLASS_E_NOAGGREGATION
    auto* object = new Object;
    const HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return 0; }
};

Factory g_factory;

}  // namespace

// Exported entry point: only kClass is served, and the static factory is handed out through its
// own QueryInterface.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                             LPVOID* out) {
  *out = nullptr;
  if (!same(clsid, kClass)) return static_cast<HRESULT>(0x80040111u);  // CLASS_E_CLASSNOTAVAILABLE
  return g_factory.QueryInterface(riid, out);
}
