// CoCreateInstance: classes of this process first, then in-process servers registered in the
// machine under HKCR\CLSID\{clsid}\InprocServer32. A server library is loaded once and stays
// loaded for the life of the process, as COM keeps it until CoFreeUnusedLibraries.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

// Orders GUIDs by their raw bytes; the map only needs a consistent strict order, not a meaningful
// one.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// Shared by every thread; each access to either map holds the mutex.
struct ClassTable {
  std::mutex mutex;
  std::map<GUID, nx::com::ClassCreator, GuidLess> classes;
  std::map<std::string, void*> libraries;  // host path -> dlopen handle
};

ClassTable& table() {
  static auto* t = new ClassTable;  // used until process exit, also from static destructors
  return *t;
}

// The registered server library's Windows path, or an HRESULT.
HRESULT serverPathOf(REFCLSID clsid, std::u16string& path) {
  // 38 characters of braced text plus the terminator, the size StringFromGUID2 needs.
  char16_t id[39] = {};
  StringFromGUID2(clsid, id, 39);
  const std::u16string subKey = u"CLSID\\" + std::u16string(id) + u"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  DWORD type = 0;
  DWORD size = 0;
  // The first query asks only for the type and byte size; the second reads the value into a buffer
  // one character longer than that size.
  LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size + sizeof(char16_t));
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
    status = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return REGDB_E_CLASSNOTREG;
  // Trailing zero units from the stored terminator are stripped next, so the path ends at its last
  // real character.
  path.assign(reinterpret_cast<const char16_t*>(data.data()), size / sizeof(char16_t));
  while (!path.empty() && path.back() == u'\0') path.pop_back();
  // A registration may quote its path.
  if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"') path = path.substr(1, path.size() - 2);
  return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// The server's DllGetClassObject, loading the library on first use.
HRESULT classObjectEntry(const std::u16string& windowsPath, PFN_DllGetClassObject& entry) {
  const auto host = nx::machine::hostPath(windowsPath);
  std::error_code ec;
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // operator[] inserts a null handle for a new path; a failed dlopen erases it again, so a later
  // call retries the load.
  void*& handle = t.libraries[host->string()];
  if (handle == nullptr) {
    // RTLD_NOW resolves all the library's symbols at load, so missing ones fail here instead of at
    // first call; RTLD_LOCAL keeps them out of the global symbol scope.
    handle = dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      t.libraries.erase(host->string());
      return HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
    }
  }
  entry = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
  return entry ? S_OK : CO_E_ERRORINDLL;
}

HRESULT createFromServer(REFCLSID clsid, IUnknown* outer, REFIID riid, LPVOID* object) {
  std::u16string path;
  if (const HRESULT hr = serverPathOf(clsid, path); FAILED(hr)) return hr;
  PFN_DllGetClassObject entry = nullptr;
  if (const HRESULT hr = classObjectEntry(path, entry); FAILED(hr)) return hr;
  nx::com::ComPtr<IClassFactory> factory;
  if (const HRESULT hr = entry(clsid, IID_IClassFactory, factory.putVoid()); FAILED(hr)) return hr;
  if (!factory) return E_NOINTERFACE;
  return factory->CreateInstance(outer, riid, object);
}

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!nx::com::isInitialized()) return CO_E_NOTINITIALIZED;
  // Only in-process creation is served; a request for a local or remote server alone reports the
  // class as unregistered.
  if (!(clsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  nx::com::ClassCreator creator;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // The creator is copied out under the lock and called after the lock is released, so a creator
    // may itself create objects or register classes.
    if (const auto found = t.classes.find(clsid); found != t.classes.end()) creator = found->second;
  }
  const HRESULT hr = creator ? creator(outer, riid, object) : createFromServer(clsid, outer, riid, object);
  // Guarantees a null output on every failure, whatever the creator or factory left there.
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

namespace nx::com {

void registerClass(REFCLSID clsid, ClassCreator create) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // Replaces any creator already registered for the CLSID.
  t.classes[clsid] = std::move(create);
}

void unregisterClass(REFCLSID clsid) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  t.classes.erase(clsid);
}

}  // namespace nx::com
