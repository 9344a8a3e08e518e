// The SAX2 reader object behind CLSID_SAXXMLReader30: ISAXXMLReader on libxml2's push parser.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "nxwin/msxml_sax.h"
#include "sax_attributes.h"

namespace nx::xml {

class SaxParse;

class SaxReader final : public nx::com::RefCounted<ISAXXMLReader> {
 public:
  SaxReader();

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT getFeature(const char16_t* name, VARIANT_BOOL* value) override;
  HRESULT putFeature(const char16_t* name, VARIANT_BOOL value) override;
  HRESULT getProperty(const char16_t* name, VARIANT* value) override;
  HRESULT putProperty(const char16_t* name, VARIANT value) override;
  HRESULT getEntityResolver(IUnknown** resolver) override;
  HRESULT putEntityResolver(IUnknown* resolver) override;
  HRESULT getContentHandler(ISAXContentHandler** handler) override;
  HRESULT putContentHandler(ISAXContentHandler* handler) override;
  HRESULT getDTDHandler(IUnknown** handler) override;
  HRESULT putDTDHandler(IUnknown* handler) override;
  HRESULT getErrorHandler(ISAXErrorHandler** handler) override;
  HRESULT putErrorHandler(ISAXErrorHandler* handler) override;
  HRESULT getBaseURL(const char16_t** url) override;
  HRESULT putBaseURL(const char16_t* url) override;
  HRESULT getSecureBaseURL(const char16_t** url) override;
  HRESULT putSecureBaseURL(const char16_t* url) override;
  HRESULT parse(VARIANT input) override;
  HRESULT parseURL(const char16_t* url) override;

  // For the parse in progress (sax_parse.cpp).
  ISAXContentHandler* contentHandler() const { return content_.get(); }
  ISAXErrorHandler* errorHandler() const { return error_.get(); }
  SaxAttributes& attributes() { return attributes_; }

 private:
  ~SaxReader();
  HRESULT parseStream(ISequentialStream& stream);

  nx::com::ComPtr<ISAXContentHandler> content_;
  nx::com::ComPtr<ISAXErrorHandler> error_;
  std::u16string baseUrl_;
  std::u16string secureBaseUrl_;
  SaxAttributes attributes_;
  bool parsing_ = false;
};

// Parses the bytes that `stream` yields and reports them to the reader's handlers.
HRESULT parseWithLibxml2(SaxReader& reader, ISequentialStream& stream);

}  // namespace nx::xml
