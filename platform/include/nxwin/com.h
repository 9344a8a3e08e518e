// The small COM runtime: per-thread initialisation, GUID text, the base interfaces, class
// creation (an in-process class table and the classes registered in the machine under
// HKCR\CLSID), and a reference-owning pointer. BSTR, VARIANT and SAFEARRAY are in
// nxwin/oleauto.h.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "nxwin/types.h"

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// S_OK for the first call on a thread, S_FALSE for later ones; each success needs a
// matching CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

namespace nx::com {
// True while the calling thread has COM initialised (for CoCreateInstance and friends,
// which answer CO_E_NOTINITIALIZED otherwise).
bool isInitialized();
}  // namespace nx::com

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (upper-case hex); returns the characters
// written with the terminator, 0 when the buffer is shorter than 39.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size);
// Accepts the braced form only; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid);

// The task allocator: memory that one side of a COM call allocates and the other frees
// (strings handed out by the shell folder calls, for example).
LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID block);

// ---- Interfaces ---------------------------------------------------------------------------
// Virtual tables are laid out as on Windows x64: IUnknown's three slots first, then each
// derived interface's methods in declaration order. In-process servers built against these
// declarations (the suite's stand-ins) are called through the same slots. Interfaces have no
// virtual destructor, as in COM: objects delete themselves in Release.

struct VARIANT;
using DISPID = LONG;

extern const IID IID_IUnknown;      // {00000000-0000-0000-C000-000000000046}
extern const IID IID_IClassFactory; // {00000001-0000-0000-C000-000000000046}
extern const IID IID_IDispatch;     // {00020400-0000-0000-C000-000000000046}

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Late binding is never used by the tool; the slots exist so that interfaces derived from
// IDispatch keep Windows' slot numbers. Implementations may answer E_NOTIMPL.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, void** typeInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPWSTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, void* params, VARIANT* result,
                         void* exceptionInfo, UINT* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

// ---- Class creation -------------------------------------------------------------------------

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = 0x17;

// Creates an object of class `clsid` and asks it for `riid`. The calling thread must have
// COM initialised (CO_E_NOTINITIALIZED). Classes registered in this process (registerClass)
// come first; otherwise HKCR\CLSID\{clsid}\InprocServer32 (default value: the Windows path of
// a shared library) is loaded and asked for its class factory through its export
// "DllGetClassObject". Failures: REGDB_E_CLASSNOTREG for an unknown class (or one whose
// context does not include CLSCTX_INPROC_SERVER), HRESULT_FROM_WIN32 of the loader's error for
// a library that does not load, CO_E_ERRORINDLL for one without the export, the factory's
// own HRESULT otherwise. *object is null on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, LPVOID* object);

// The export an in-process server library provides, under the C name "DllGetClassObject".
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID clsid, REFIID riid, LPVOID* object);

namespace nx::com {

// Creates an instance of a class of this process: the outer object (null unless aggregating)
// and the interface wanted; the same contract as IClassFactory::CreateInstance.
using ClassCreator = std::function<HRESULT(IUnknown* outer, REFIID riid, void** object)>;

// Adds (or replaces) a class of this process, found by CoCreateInstance before the registry.
void registerClass(REFCLSID clsid, ClassCreator create);
// Removes it again (tests).
void unregisterClass(REFCLSID clsid);

// The reference counting of an object implementing `Interface`: starts at one reference (the
// creator's) and deletes the object when the last is released. The virtual destructor comes
// after the interface's slots, so the interface's layout is unchanged.
template <class Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A reference-owning interface pointer: releases on destruction and reassignment.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* adopted) : p_(adopted) {}  // takes over one reference
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out arguments: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  T* detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace nx::com
