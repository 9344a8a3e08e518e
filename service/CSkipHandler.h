// Skips one element with everything inside it: takes over the reader at the element's start,
// counts nested starts and ends, and gives the reader back to the parent when the element
// ends. The parent sees neither the skipped element's end nor anything inside it.
#pragma once

#include "ISAXContentHandlerImpl.h"

class CSkipHandler : public ISAXContentHandlerImpl {
 public:
  CSkipHandler() = default;

  void SetReader(ISAXXMLReader* reader) { m_reader = reader; }
  void SetParent(ISAXContentHandler* parent) { m_parent = parent; }
  // Ready to skip the element that has just started.
  void Start() { m_nDepth = 0; }

  HRESULT startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int, ISAXAttributes*) override {
    ++m_nDepth;
    return S_OK;
  }
  HRESULT endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) override;

 private:
  ISAXXMLReader* m_reader = nullptr;
  ISAXContentHandler* m_parent = nullptr;
  int m_nDepth = 0;
};
