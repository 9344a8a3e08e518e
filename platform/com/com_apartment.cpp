// COM initialisation per thread: the first successful call chooses the thread's model,
// later calls with the same model only count, and each success is undone by one
// CoUninitialize.
#include "nxwin/com.h"
#include "nxwin/errors.h"

namespace {

struct Apartment {
  unsigned count = 0;
  DWORD model = 0;  // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED while count > 0
};

thread_local Apartment t_apartment;

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  constexpr DWORD kKnown = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if (reserved != nullptr || (coInit & ~kKnown)) return E_INVALIDARG;
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  auto& a = t_apartment;
  if (a.count > 0 && a.model != model) return RPC_E_CHANGED_MODE;  // not counted
  a.model = model;
  return a.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_apartment.count > 0) --t_apartment.count;
}

namespace nx::com {
bool isInitialized() { return t_apartment.count > 0; }
}  // namespace nx::com
