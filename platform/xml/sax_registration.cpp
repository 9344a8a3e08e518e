// The SAX reader class in the process's class table.
#include <new>

#include "nxwin/errors.h"
#include "nxwin/msxml_sax.h"
#include "sax_reader.h"

namespace nx::xml {

// Registering again replaces the entry with the same one, so callers need not remember
// whether a test took it out of the table.
void registerSaxReaderClass() {
  nx::com::registerClass(CLSID_SAXXMLReader30, [](IUnknown* outer, REFIID riid, void** object) -> HRESULT {
      if (!object) return E_POINTER;
      *object = nullptr;
      if (outer) return CLASS_E_NOAGGREGATION;
      auto* reader = new (std::nothrow) SaxReader();
      if (!reader) return E_OUTOFMEMORY;
      const HRESULT hr = reader->QueryInterface(riid, object);
      reader->Release();
      return hr;
  });
}

}  // namespace nx::xml
