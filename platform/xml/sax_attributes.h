// The attributes of the element being reported, converted to UTF-16 once per element and
// kept in storage that the reader reuses from element to element.
#pragma once

#include <string>
#include <vector>

#include "nxwin/msxml_sax.h"

namespace nx::xml {

struct SaxAttribute {
  std::u16string uri;
  std::u16string localName;
  std::u16string qName;
  std::u16string value;
};

class SaxAttributes final : public ISAXAttributes {
 public:
  // The attributes live inside the reader: references are the reader's.
  explicit SaxAttributes(IUnknown& owner) : owner_(owner) {}

  // Fills the next slot (reusing its storage) and returns it.
  SaxAttribute& add();
  void clear() { count_ = 0; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return owner_.AddRef(); }
  ULONG Release() override { return owner_.Release(); }

  HRESULT getLength(int* length) override;
  HRESULT getURI(int index, const char16_t** uri, int* uriLength) override;
  HRESULT getLocalName(int index, const char16_t** localName, int* localNameLength) override;
  HRESULT getQName(int index, const char16_t** qName, int* qNameLength) override;
  HRESULT getName(int index, const char16_t** uri, int* uriLength, const char16_t** localName,
                  int* localNameLength, const char16_t** qName, int* qNameLength) override;
  HRESULT getIndexFromName(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                           int* index) override;
  HRESULT getIndexFromQName(const char16_t* qName, int qNameLength, int* index) override;
  HRESULT getType(int index, const char16_t** type, int* typeLength) override;
  HRESULT getTypeFromName(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                          const char16_t** type, int* typeLength) override;
  HRESULT getTypeFromQName(const char16_t* qName, int qNameLength, const char16_t** type,
                           int* typeLength) override;
  HRESULT getValue(int index, const char16_t** value, int* valueLength) override;
  HRESULT getValueFromName(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                           const char16_t** value, int* valueLength) override;
  HRESULT getValueFromQName(const char16_t* qName, int qNameLength, const char16_t** value,
                            int* valueLength) override;

 private:
  const SaxAttribute* at(int index) const;

  IUnknown& owner_;
  std::vector<SaxAttribute> slots_;
  int count_ = 0;
};

}  // namespace nx::xml
