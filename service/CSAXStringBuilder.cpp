#include "CSAXStringBuilder.h"

#include <string_view>

namespace {

std::u16string_view view(const char16_t* text, int length) {
  return text && length > 0 ? std::u16string_view(text, static_cast<std::size_t>(length)) : std::u16string_view();
}

// Text inside collected child markup goes back into markup, so it is escaped again: what the
// reader unescaped ("&amp;" became "&") would otherwise break the markup it is part of.
void appendEscaped(std::u16string& out, std::u16string_view text, bool attribute) {
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        if (attribute) {
          out += u"&quot;";
          break;
        }
        out.push_back(c);
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

void CSAXStringBuilder::Clear() {
  m_str.clear();
  m_nDepth = 0;
  m_pendingPrefixes.clear();
}

HRESULT CSAXStringBuilder::startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri,
                                              int uriLength) {
  try {
    m_pendingPrefixes.emplace_back(view(prefix, prefixLength), view(uri, uriLength));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CSAXStringBuilder::startElement(const char16_t*, int, const char16_t*, int, const char16_t* qName,
                                        int qNameLength, ISAXAttributes* attributes) {
  m_nDepth = m_nDepth == 0 ? 2 : m_nDepth + 1;
  try {
    m_str.push_back(u'<');
    m_str.append(view(qName, qNameLength));
    // The reader reports namespace declarations apart from the attributes; markup that is
    // handed on as text needs them back in its start tags to stay readable.
    for (const auto& [prefix, uri] : m_pendingPrefixes) {
      m_str += prefix.empty() ? u" xmlns" : u" xmlns:";
      m_str += prefix;
      m_str += u"=\"";
      appendEscaped(m_str, uri, true);
      m_str.push_back(u'"');
    }
    m_pendingPrefixes.clear();
    int count = 0;
    if (attributes && SUCCEEDED(attributes->getLength(&count))) {
      for (int i = 0; i < count; ++i) {
        const char16_t* name = nullptr;
        const char16_t* value = nullptr;
        int nameLength = 0;
        int valueLength = 0;
        if (FAILED(attributes->getQName(i, &name, &nameLength)) ||
            FAILED(attributes->getValue(i, &value, &valueLength))) {
          return E_FAIL;
        }
        m_str.push_back(u' ');
        m_str.append(view(name, nameLength));
        m_str += u"=\"";
        appendEscaped(m_str, view(value, valueLength), true);
        m_str.push_back(u'"');
      }
    }
    m_str.push_back(u'>');
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CSAXStringBuilder::endElement(const char16_t* uri, int uriLength, const char16_t* localName,
                                      int localNameLength, const char16_t* qName, int qNameLength) {
  if (m_nDepth > 0) --m_nDepth;
  if (m_nDepth == 0) {
    // The collected element itself ends: hand the text and the end to the parent.
    if (!m_parent) return E_FAIL;
    HRESULT hr = m_parent->characters(m_str.c_str(), static_cast<int>(m_str.size()));
    if (SUCCEEDED(hr)) hr = m_parent->endElement(uri, uriLength, localName, localNameLength, qName, qNameLength);
    if (m_reader) m_reader->putContentHandler(m_parent);
    return hr;
  }
  try {
    m_str += u"</";
    m_str.append(view(qName, qNameLength));
    m_str.push_back(u'>');
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CSAXStringBuilder::characters(const char16_t* chars, int length) {
  try {
    if (m_nDepth >= 2) {
      appendEscaped(m_str, view(chars, length), false);
    } else {
      m_str.append(view(chars, length));
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
