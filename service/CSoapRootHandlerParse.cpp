// Reading the response: the SAX events of the envelope walk the document states, and the
// elements inside the body fill the parameter record through a stack of frames.
#include <cstring>
#include <string_view>

#include "CSoapRootHandler.h"
#include "SoapNamespaces.h"
#include "SoapValueReaders.h"

namespace {

constexpr HRESULT kArithmeticOverflow = static_cast<HRESULT>(0x80070216u);

std::u16string_view view(const char16_t* text, int length) {
  return text && length > 0 ? std::u16string_view(text, static_cast<std::size_t>(length)) : std::u16string_view();
}

bool isEnvelopeNamespace(std::u16string_view uri) {
  return !uri.empty() && soapNameEquals(soap::kEnvelopeNamespaceHash, uri.data(), static_cast<int>(uri.size()),
                                        soap::kEnvelopeNamespaceW);
}

bool entryNamed(const SoapMapEntry& e, std::u16string_view name) {
  return e.nHash == AtlSoapHashStr(name) && e.wszField && e.cchField >= 0 &&
         static_cast<std::size_t>(e.cchField) == name.size() &&
         std::u16string_view(e.wszField, static_cast<std::size_t>(e.cchField)) == name;
}

// A boolean attribute: nothing when absent, else its value, or a failure for another text.
HRESULT booleanAttribute(ISAXAttributes* attributes, std::u16string_view uri, std::u16string_view localName,
                         bool& present, bool& value) {
  present = false;
  value = false;
  if (!attributes) return S_OK;
  const char16_t* text = nullptr;
  int length = 0;
  if (FAILED(attributes->getValueFromName(uri.data(), static_cast<int>(uri.size()), localName.data(),
                                          static_cast<int>(localName.size()), &text, &length))) {
    return S_OK;
  }
  present = true;
  return parseSoapBoolean(view(text, length), value) ? S_OK : E_FAIL;
}

bool collectsText(const SoapMapEntry& e) { return isStringLikeType(e.nVal) || e.nVal == SOAPTYPE_BASE64BINARY; }

}  // namespace

HRESULT CSoapRootHandler::startDocument() {
  m_bNullCheck = false;
  m_bChildCheck = false;
  m_valueText.clear();
  m_nState = SOAP_START;
  m_nDepth = 0;
  m_nBodyDepth = 0;
  return S_OK;
}

HRESULT CSoapRootHandler::startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                                       int localNameLength, const char16_t*, int, ISAXAttributes* attributes) {
  if (m_bNullCheck || m_bChildCheck) return E_FAIL;
  ++m_nDepth;
  switch (m_nState) {
    case SOAP_START:
    case SOAP_ENVELOPE:
    case SOAP_HEADERS_DONE:
      return CheckSoapHeaders(view(uri, uriLength), view(localName, localNameLength));
    case SOAP_BODY:
      // The wrapper lies inside the Body element; nothing may follow an empty body.
      if (m_nDepth != m_nBodyDepth + 1) return E_FAIL;
      return StartBodyWrapper();
    case SOAP_HEADERS:
    case SOAP_PARAMS:
      return ProcessParams(view(localName, localNameLength), attributes);
  }
  return E_FAIL;
}

HRESULT CSoapRootHandler::CheckSoapHeaders(std::u16string_view uri, std::u16string_view localName) {
  if (!isEnvelopeNamespace(uri)) return E_FAIL;
  const SOAP_PARSE_STATE previous = m_nState;
  if (localName == u"Envelope") {
    if (previous != SOAP_START) return E_FAIL;
    m_nState = SOAP_ENVELOPE;
  } else if (localName == u"Header") {
    if (previous != SOAP_ENVELOPE) return E_FAIL;
    m_nState = SOAP_HEADERS;
    // Header entries are the Header element's children.
    if (m_stateStack.size() == 1) m_stateStack.front().nDepth = m_nDepth;
  } else if (localName == u"Body") {
    if (previous == SOAP_START) return E_FAIL;
    m_nState = SOAP_BODY;
    m_nBodyDepth = m_nDepth;
  }
  // Any other element of the envelope's namespace is accepted and ignored.
  return S_OK;
}

HRESULT CSoapRootHandler::StartBodyWrapper() {
  // The first element inside the body is the response wrapper, whatever its name. Headers
  // that the client must receive have had their chance.
  if (m_stateStack.size() == 1 && m_stateStack.front().pMap && m_stateStack.front().pMap->mapType == SOAPMAP_HEADER) {
    const ParseState& headers = m_stateStack.front();
    std::size_t i = 0;
    for (const SoapMapEntry* e = headers.pMap->pEntries; e && e->nHash != 0; ++e, ++i) {
      if (ClientReceives(*e) && !headers.received[i] && !(e->dwFlags & (SOAPFLAG_NULLABLE | SOAPFLAG_NOMARSHAL))) {
        return E_FAIL;
      }
    }
  }
  const SoapMap* const* functions = GetFunctionMap();
  if (!functions || m_nFunction < 0 || !functions[m_nFunction]) return E_FAIL;
  const SoapMap* function = functions[m_nFunction];
  // The values that were sent belong to the caller: zeroing forgets them without freeing.
  if (m_pvParam) std::memset(m_pvParam, 0, function->nElementSize);
  m_stateStack.clear();
  ParseState frame;
  frame.pvElement = m_pvParam;
  frame.pMap = function;
  frame.nExpectedElements = 1;
  frame.nDepth = m_nDepth;
  m_nState = SOAP_PARAMS;
  return PushFrame(std::move(frame));
}

HRESULT CSoapRootHandler::ProcessParams(std::u16string_view localName, ISAXAttributes* attributes) {
  if (m_stateStack.empty()) return E_FAIL;
  ParseState& top = m_stateStack.back();
  // Parameters are the direct children of their frame's element: an element anywhere else
  // (after the body, say) is not taken for one.
  if (!top.pMap || m_nDepth != top.nDepth + 1) return E_FAIL;

  const SoapMapEntry* entry = nullptr;
  std::size_t index = 0;
  for (const SoapMapEntry* e = top.pMap->pEntries; e && e->nHash != 0; ++e, ++index) {
    if (ClientReceives(*e) && entryNamed(*e, localName)) {
      entry = e;
      break;
    }
  }
  if (!entry) return m_nState == SOAP_HEADERS ? SkipUnlistedHeader(attributes) : E_FAIL;
  if (!top.pvElement || top.received[index]) return E_FAIL;
  top.received[index] = true;
  if (++top.nElement == 0) return kArithmeticOverflow;

  // Arrays are read by no operation of this client.
  if (entry->dwFlags & (SOAPFLAG_DYNARR | SOAPFLAG_FIXEDARR)) return E_FAIL;

  void* field = static_cast<char*>(top.pvElement) + entry->nOffset;
  ParseState frame;
  frame.pEntry = entry;
  frame.dwFlags = entry->dwFlags;
  frame.nDepth = m_nDepth;

  bool hasNil = false;
  bool nil = false;
  if (FAILED(booleanAttribute(attributes, soap::kSchemaInstanceNamespaceW, u"nil", hasNil, nil))) return E_FAIL;
  if (nil) {
    if (!(entry->dwFlags & SOAPFLAG_NULLABLE)) return E_FAIL;
    // The value stays zero; no child may follow.
    m_bNullCheck = true;
    return PushFrame(std::move(frame));
  }

  frame.pvElement = field;
  m_valueText.clear();
  if (entry->nVal == SOAPTYPE_UNK) {
    if (!entry->pChain) return E_FAIL;
    frame.pMap = entry->pChain;
    if (entry->pChain->mapType == SOAPMAP_ENUM) {
      frame.dwFlags |= SOAPFLAG_READYSTATE;
      m_bNullCheck = true;
      m_bChildCheck = true;
    }
    return PushFrame(std::move(frame));
  }
  frame.dwFlags |= SOAPFLAG_READYSTATE;
  if (collectsText(*entry)) {
    const HRESULT hr = PushFrame(std::move(frame));
    if (FAILED(hr)) return hr;
    m_stringBuilder.Clear();
    return m_spReader->putContentHandler(&m_stringBuilder);
  }
  m_bNullCheck = true;
  m_bChildCheck = true;
  return PushFrame(std::move(frame));
}

HRESULT CSoapRootHandler::SkipUnlistedHeader(ISAXAttributes* attributes) {
  bool present = false;
  bool mustUnderstand = false;
  if (FAILED(booleanAttribute(attributes, soap::kEnvelopeNamespaceW, u"mustUnderstand", present, mustUnderstand))) {
    return E_FAIL;
  }
  if (mustUnderstand) return E_FAIL;
  // The skipped element never opens here: its end goes to the skip handler, not to us.
  --m_nDepth;
  m_skipHandler.Start();
  return m_spReader->putContentHandler(&m_skipHandler);
}

HRESULT CSoapRootHandler::characters(const char16_t* chars, int length) {
  m_bChildCheck = false;
  if (m_stateStack.empty()) return S_OK;
  ParseState& top = m_stateStack.back();
  if (!(top.dwFlags & SOAPFLAG_READYSTATE) || !top.pEntry) return S_OK;
  if (collectsText(*top.pEntry)) {
    // The text builder hands over the element's whole content in one piece.
    top.dwFlags &= ~SOAPFLAG_READYSTATE;
    return SetValue(top, view(chars, length));
  }
  // Other values may arrive in pieces: they are read when their element ends.
  try {
    m_valueText.append(view(chars, length));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CSoapRootHandler::endElement(const char16_t* uri, int uriLength, const char16_t* localName,
                                     int localNameLength, const char16_t*, int) {
  if (m_bChildCheck) return E_FAIL;  // a value element without text
  m_bNullCheck = false;
  if (!m_stateStack.empty()) {
    ParseState& top = m_stateStack.back();
    if ((top.dwFlags & SOAPFLAG_READYSTATE) && top.pEntry && top.nDepth == m_nDepth && !collectsText(*top.pEntry)) {
      top.dwFlags &= ~SOAPFLAG_READYSTATE;
      const HRESULT hr = SetValue(top, m_valueText);
      m_valueText.clear();
      if (FAILED(hr)) return hr;
    }
  }
  const int depth = m_nDepth;
  --m_nDepth;

  if (m_nState == SOAP_HEADERS && m_stateStack.size() == 1) {
    if (!isEnvelopeNamespace(view(uri, uriLength)) || view(localName, localNameLength) != u"Header") return E_FAIL;
    m_nState = SOAP_HEADERS_DONE;
  }
  if (m_stateStack.empty()) return S_OK;
  if (HRESULT hr = CheckComplete(m_stateStack.back()); FAILED(hr)) return hr;
  if (m_stateStack.size() > 1 && m_stateStack.back().nDepth == depth) m_stateStack.pop_back();
  return S_OK;
}

HRESULT CSoapRootHandler::CheckComplete(const ParseState& frame) {
  if (!frame.pMap || frame.pMap->mapType == SOAPMAP_ENUM) return S_OK;
  std::size_t i = 0;
  for (const SoapMapEntry* e = frame.pMap->pEntries; e && e->nHash != 0; ++e, ++i) {
    const bool required = ClientReceives(*e) && e->nVal != SOAPTYPE_UNK &&
                          !(e->dwFlags & (SOAPFLAG_NULLABLE | SOAPFLAG_NOMARSHAL));
    if (required && !frame.received[i]) return E_FAIL;
  }
  return S_OK;
}

HRESULT CSoapRootHandler::SetValue(ParseState& frame, std::u16string_view text) {
  const SoapMapEntry& entry = *frame.pEntry;
  if (entry.nVal == SOAPTYPE_UNK) {
    if (!entry.pChain || entry.pChain->mapType != SOAPMAP_ENUM) return E_FAIL;
    for (const SoapMapEntry* e = entry.pChain->pEntries; e && e->nHash != 0; ++e) {
      if (entryNamed(*e, text)) {
        std::memcpy(frame.pvElement, &e->nVal, sizeof e->nVal);
        return S_OK;
      }
    }
    return E_FAIL;
  }
  return AtlGetSOAPValue(frame.pvElement, entry.nVal, text);
}
