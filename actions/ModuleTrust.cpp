/*
 * Creates a COM object through CoCreateInstance when no signature check is asked for, and refuses
 * otherwise.
 */
#include "ModuleTrust.h"

#include "nxwin/errors.h"

HRESULT NxCreateInstanceNoAuth(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                               LPVOID* object, BOOL verifySignature) {
  if (verifySignature) {
    // The out pointer is cleared, so a caller that checks it instead of the HRESULT sees no
    // object.
    if (object != nullptr) *object = nullptr;
    return E_NOTIMPL;
  }
  return CoCreateInstance(clsid, outer, clsContext, riid, object);
}
