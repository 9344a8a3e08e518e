// Collects the whole content of one element as text, for string values and fault fields:
// its direct text as the reader delivers it, and any child elements as markup. When the
// element ends, the text goes to the parent handler's characters callback, the parent's
// endElement runs, and the parent gets the reader back.
#pragma once

#include <string>
#include <vector>

#include "ISAXContentHandlerImpl.h"

class CSAXStringBuilder : public ISAXContentHandlerImpl {
 public:
  CSAXStringBuilder() = default;
  CSAXStringBuilder(ISAXXMLReader* reader, ISAXContentHandler* parent) : m_reader(reader), m_parent(parent) {}

  void SetReader(ISAXXMLReader* reader) { m_reader = reader; }
  void SetParent(ISAXContentHandler* parent) { m_parent = parent; }
  // Empties the text and the depth, ready for the next element.
  void Clear();
  const std::u16string& GetString() const { return m_str; }

  HRESULT startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri, int uriLength) override;
  HRESULT startElement(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                       const char16_t* qName, int qNameLength, ISAXAttributes* attributes) override;
  HRESULT endElement(const char16_t* uri, int uriLength, const char16_t* localName, int localNameLength,
                     const char16_t* qName, int qNameLength) override;
  HRESULT characters(const char16_t* chars, int length) override;
  HRESULT ignorableWhitespace(const char16_t* chars, int length) override { return characters(chars, length); }

 private:
  ISAXXMLReader* m_reader = nullptr;
  ISAXContentHandler* m_parent = nullptr;
  std::u16string m_str;
  // 0 while directly inside the collected element (also after a child ended: then 1);
  // 2 and more inside child markup.
  int m_nDepth = 0;
  // Namespace declarations that the reader reported for the next child start tag.
  std::vector<std::pair<std::u16string, std::u16string>> m_pendingPrefixes;
};
