#include "CSoapFault.h"

#include <array>
#include <string_view>

#include "SoapNamespaces.h"
#include "nxwin/com.h"
#include "nxwin/oleauto.h"

namespace {

struct FaultCode {
  std::u16string_view name;
  SOAP_ERROR_CODE code;
  std::u16string_view description;
};

constexpr std::array<FaultCode, 4> kFaultCodes = {{
    {u"VersionMismatch", SOAP_E_VERSION_MISMATCH, u"SOAP Version Mismatch Error"},
    {u"MustUnderstand", SOAP_E_MUST_UNDERSTAND, u"SOAP Must Understand Error"},
    {u"Client", SOAP_E_CLIENT, u"SOAP Invalid Request"},
    {u"Server", SOAP_E_SERVER, u"SOAP Server Application Faulted"},
}};

std::u16string_view view(const char16_t* text, int length) {
  return text && length > 0 ? std::u16string_view(text, static_cast<std::size_t>(length)) : std::u16string_view();
}

bool isXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

void CSoapFault::Clear() {
  m_soapErrCode = SOAP_E_UNK;
  m_strFaultString.clear();
  m_strFaultActor.clear();
  m_strDetail.clear();
}

std::u16string_view CSoapFault::GetFaultCodeDescription() const {
  for (const FaultCode& f : kFaultCodes) {
    if (f.code == m_soapErrCode) return f.description;
  }
  return {};
}

HRESULT CSoapFault::ParseFault(IStream* stream, ISAXXMLReader* reader) {
  Clear();
  if (!stream) return E_FAIL;
  nx::com::ComPtr<ISAXXMLReader> held;
  if (reader) {
    reader->AddRef();
    held = nx::com::ComPtr<ISAXXMLReader>(reader);
  } else {
    nx::xml::registerSaxReaderClass();
    const HRESULT hr =
        CoCreateInstance(CLSID_SAXXMLReader30, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader, held.putVoid());
    if (FAILED(hr)) return hr;
  }
  CSoapFaultParser parser(*this, *held.get());
  HRESULT hr = held->putContentHandler(&parser);
  if (SUCCEEDED(hr)) {
    VARIANT input;
    VariantInit(&input);
    input.vt = VT_UNKNOWN;
    input.punkVal = stream;
    hr = held->parse(input);
  }
  held->putContentHandler(nullptr);
  return hr;
}

CSoapFaultParser::CSoapFaultParser(CSoapFault& fault, ISAXXMLReader& reader) : m_fault(fault), m_reader(reader) {
  m_stringBuilder.SetReader(&reader);
  m_stringBuilder.SetParent(this);
  m_skipHandler.SetReader(&reader);
  m_skipHandler.SetParent(this);
}

HRESULT CSoapFaultParser::startPrefixMapping(const char16_t* prefix, int prefixLength, const char16_t* uri,
                                             int uriLength) {
  if (view(uri, uriLength) == soap::kEnvelopeNamespaceW) {
    m_soapPrefix.assign(view(prefix, prefixLength));
    m_hasSoapPrefix = true;
  }
  return S_OK;
}

HRESULT CSoapFaultParser::startElement(const char16_t* uri, int uriLength, const char16_t* localName,
                                       int localNameLength, const char16_t*, int, ISAXAttributes*) {
  const std::u16string_view name = view(localName, localNameLength);
  DWORD level = LEVEL_NONE;
  if (name == u"Envelope") level = LEVEL_ENVELOPE;
  else if (name == u"Body" || name == u"Header") level = LEVEL_BODY;
  else if (name == u"Fault") level = LEVEL_FAULT;
  else if (name == u"faultcode") level = LEVEL_FAULTCODE;
  else if (name == u"faultstring") level = LEVEL_FAULTSTRING;
  else if (name == u"faultactor") level = LEVEL_FAULTACTOR;
  else if (name == u"detail") level = LEVEL_DETAIL;

  if (level == LEVEL_NONE) {
    // Unknown elements break the fault's structure; inside a field's neighbourhood
    // (after one) they are skipped whole.
    if (m_dwState <= LEVEL_FAULT) return E_FAIL;
    m_skipHandler.Start();
    return m_reader.putContentHandler(&m_skipHandler);
  }
  if (level <= LEVEL_FAULT) {
    if (view(uri, uriLength) != soap::kEnvelopeNamespaceW || level <= m_dwState) return E_FAIL;
    m_dwState = level;
    return S_OK;
  }
  // A field belongs inside the Fault element.
  if (m_dwState < LEVEL_FAULT) return E_FAIL;
  m_dwState = level;
  m_pendingField = level;
  m_stringBuilder.Clear();
  return m_reader.putContentHandler(&m_stringBuilder);
}

HRESULT CSoapFaultParser::endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) {
  m_pendingField = LEVEL_NONE;
  return S_OK;
}

HRESULT CSoapFaultParser::characters(const char16_t* chars, int length) {
  const std::u16string_view text = view(chars, length);
  std::u16string* target = nullptr;
  switch (m_pendingField) {
    case LEVEL_FAULTCODE:
      return SetFaultCode(text);
    case LEVEL_FAULTSTRING:
      target = &m_fault.m_strFaultString;
      break;
    case LEVEL_FAULTACTOR:
      target = &m_fault.m_strFaultActor;
      break;
    case LEVEL_DETAIL:
      target = &m_fault.m_strDetail;
      break;
    default:
      return S_OK;  // text outside the fields
  }
  if (!target->empty()) return E_FAIL;
  try {
    target->assign(text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CSoapFaultParser::SetFaultCode(std::u16string_view text) {
  if (m_fault.m_soapErrCode != SOAP_E_UNK) return E_FAIL;
  while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXmlSpace(text.back())) text.remove_suffix(1);
  // The code is a qualified name whose prefix the document bound to the envelope namespace.
  const std::size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos || !m_hasSoapPrefix || text.substr(0, colon) != m_soapPrefix) return E_FAIL;
  const std::u16string_view local = text.substr(colon + 1);
  for (const FaultCode& f : kFaultCodes) {
    if (f.name == local) {
      m_fault.m_soapErrCode = f.code;
      return S_OK;
    }
  }
  m_fault.m_soapErrCode = SOAP_E_UNK;
  return S_OK;
}
