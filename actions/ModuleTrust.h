// Creating the suite's COM servers through the module-trust layer.
#pragma once

#include "nxwin/com.h"

// With `verifySignature` FALSE this is CoCreateInstance with the first five arguments.
// Checking the server's publisher signature is not available on this host: a request for
// it fails with E_NOTIMPL rather than creating an unverified object.
HRESULT NxCreateInstanceNoAuth(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                               LPVOID* object, BOOL verifySignature);
