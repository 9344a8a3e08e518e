/*
 * Implements ISAXXMLReader: it holds the content and error handlers and the two base URLs, and it
 * answers fixed values for two namespace features. No property is supported, and no entity
 * resolver or DTD handler is either. parse accepts an object that gives IStream or
 * ISequentialStream, or a BSTR wrapped in a Utf16TextStream. Both paths go through parseStream,
 * which refuses a nested parse and holds a reference to the reader while parseWithLibxml2 runs the
 * handlers. The attributes object forwards its reference counting to this reader.
 */
#include "sax_reader.h"

#include <string_view>

#include "nxwin/errors.h"
#include "sax_memory_stream.h"

namespace nx::xml {
namespace {

constexpr std::u16string_view kNamespacesFeature = u"http://xml.org/sax/features/namespaces";
constexpr std::u16string_view kNamespacePrefixesFeature = u"http://xml.org/sax/features/namespace-prefixes";

// A null name or URL is treated as the empty string.
std::u16string_view nameOf(const char16_t* name) { return name ? std::u16string_view(name) : std::u16string_view(); }

// A feature's fixed value, or nothing for a feature this reader does not know.
int fixedFeature(const char16_t* name) {
  const auto n = nameOf(name);
  // Namespaces are always on and namespace prefixes always off. Any other name gives -1, which
  // callers turn into E_INVALIDARG.
  if (n == kNamespacesFeature) return 1;
  if (n == kNamespacePrefixesFeature) return 0;
  return -1;
}

}  // namespace

// The attributes object gets this reader as its owner, so its AddRef and Release count on the
// reader.
SaxReader::SaxReader() : attributes_(*this) {}
SaxReader::~SaxReader() = default;

HRESULT SaxReader::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISAXXMLReader) {
    *object = static_cast<ISAXXMLReader*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT SaxReader::getFeature(const char16_t* name, VARIANT_BOOL* value) {
  if (!name || !value) return E_POINTER;
  const int fixed = fixedFeature(name);
  if (fixed < 0) return E_INVALIDARG;
  *value = fixed ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT SaxReader::putFeature(const char16_t* name, VARIANT_BOOL value) {
  if (!name) return E_POINTER;
  const int fixed = fixedFeature(name);
  // Only setting a known feature to its fixed value succeeds. Setting namespaces to VARIANT_FALSE
  // fails, and any nonzero VARIANT_BOOL counts as true.
  if (fixed < 0 || (value != VARIANT_FALSE) != (fixed == 1)) return E_INVALIDARG;
  return S_OK;
}

HRESULT SaxReader::getProperty(const char16_t* name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  // Every property name, known or not, gives E_INVALIDARG.
  return E_INVALIDARG;
}

HRESULT SaxReader::putProperty(const char16_t* name, VARIANT) { return name ? E_INVALIDARG : E_POINTER; }

HRESULT SaxReader::getEntityResolver(IUnknown** resolver) {
  if (!resolver) return E_POINTER;
  *resolver = nullptr;
  return S_OK;
}

HRESULT SaxReader::putEntityResolver(IUnknown*) { return E_NOTIMPL; }

HRESULT SaxReader::getContentHandler(ISAXContentHandler** handler) {
  if (!handler) return E_POINTER;
  *handler = content_.get();
  if (*handler) (*handler)->AddRef();
  return S_OK;
}

HRESULT SaxReader::putContentHandler(ISAXContentHandler* handler) {
  // Replacing the handler drops the reader's reference to the old one. A parse in progress holds
  // its own reference for each call it makes.
  if (handler) handler->AddRef();
  content_ = nx::com::ComPtr<ISAXContentHandler>(handler);
  return S_OK;
}

HRESULT SaxReader::getDTDHandler(IUnknown** handler) {
  if (!handler) return E_POINTER;
  *handler = nullptr;
  return S_OK;
}

HRESULT SaxReader::putDTDHandler(IUnknown*) { return E_NOTIMPL; }

HRESULT SaxReader::getErrorHandler(ISAXErrorHandler** handler) {
  if (!handler) return E_POINTER;
  *handler = error_.get();
  if (*handler) (*handler)->AddRef();
  return S_OK;
}

HRESULT SaxReader::putErrorHandler(ISAXErrorHandler* handler) {
  if (handler) handler->AddRef();
  error_ = nx::com::ComPtr<ISAXErrorHandler>(handler);
  return S_OK;
}

HRESULT SaxReader::getBaseURL(const char16_t** url) {
  if (!url) return E_POINTER;
  *url = baseUrl_.c_str();
  return S_OK;
}

HRESULT SaxReader::putBaseURL(const char16_t* url) {
  baseUrl_ = nameOf(url);
  return S_OK;
}

HRESULT SaxReader::getSecureBaseURL(const char16_t** url) {
  if (!url) return E_POINTER;
  *url = secureBaseUrl_.c_str();
  return S_OK;
}

HRESULT SaxReader::putSecureBaseURL(const char16_t* url) {
  secureBaseUrl_ = nameOf(url);
  return S_OK;
}

HRESULT SaxReader::parse(VARIANT input) {
  switch (input.vt) {
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* unknown = input.vt == VT_UNKNOWN ? input.punkVal : input.pdispVal;
      if (!unknown) return E_INVALIDARG;
      nx::com::ComPtr<ISequentialStream> stream;
      // IStream is asked for first, then ISequentialStream. Since IStream derives from
      // ISequentialStream, either one can be held as the sequential stream that parsing reads.
      if (FAILED(unknown->QueryInterface(IID_IStream, stream.putVoid())) &&
          FAILED(unknown->QueryInterface(IID_ISequentialStream, stream.putVoid()))) {
        return E_INVALIDARG;
      }
      return parseStream(*stream.get());
    }
    case VT_BSTR: {
      // The text is UTF-16 whatever its declaration says: a byte order mark tells libxml2 so.
      Utf16TextStream text(input.bstrVal, SysStringLen(input.bstrVal));
      return parseStream(text);
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT SaxReader::parseStream(ISequentialStream& stream) {
  // A handler that starts another parse of the same reader from inside a callback would
  // corrupt the one in progress.
  if (parsing_) return E_UNEXPECTED;
  // The flag is cleared only after parseWithLibxml2 returns, so any parse started from a handler
  // callback gets E_UNEXPECTED.
  parsing_ = true;
  // Keep this reader alive while its handlers run, whatever they release.
  AddRef();
  const HRESULT hr = parseWithLibxml2(*this, stream);
  parsing_ = false;
  Release();
  return hr;
}

// No URL is ever fetched.
HRESULT SaxReader::parseURL(const char16_t*) { return E_NOTIMPL; }

}  // namespace nx::xml
