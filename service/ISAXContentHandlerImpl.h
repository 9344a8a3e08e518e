// The base of the SOAP layer's content handlers: every callback succeeds unless overridden.
// Handlers are members of the objects that use them and live as long as those do, so
// reference counting does not decide their lifetime.
#pragma once

#include "nxwin/errors.h"
#include "nxwin/msxml_sax.h"

class ISAXContentHandlerImpl : public ISAXContentHandler {
 public:
  virtual ~ISAXContentHandlerImpl() = default;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISAXContentHandler) {
      *object = static_cast<ISAXContentHandler*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT startDocument() override { return S_OK; }
  HRESULT endDocument() override { return S_OK; }
  HRESULT startPrefixMapping(const char16_t*, int, const char16_t*, int) override { return S_OK; }
  HRESULT endPrefixMapping(const char16_t*, int) override { return S_OK; }
  HRESULT startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int, ISAXAttributes*) override {
    return S_OK;
  }
  HRESULT endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) override { return S_OK; }
  HRESULT characters(const char16_t*, int) override { return S_OK; }
  HRESULT ignorableWhitespace(const char16_t*, int) override { return S_OK; }
  HRESULT processingInstruction(const char16_t*, int, const char16_t*, int) override { return S_OK; }
  HRESULT skippedEntity(const char16_t*, int) override { return S_OK; }
};
