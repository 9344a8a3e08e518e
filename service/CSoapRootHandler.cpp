#include "CSoapRootHandler.h"

#include <cstring>

#include "SoapValueReaders.h"

CSoapRootHandler::CSoapRootHandler(bool client) : m_bClient(client) {}

CSoapRootHandler::~CSoapRootHandler() {
  // The reader may outlive this object (another holder took a reference): it must not call
  // back into a handler that is gone.
  if (m_spReader) m_spReader->putContentHandler(nullptr);
}

HRESULT CSoapRootHandler::InitializeSOAP() {
  if (!m_spReader) {
    nx::xml::registerSaxReaderClass();
    const HRESULT hr = CoCreateInstance(CLSID_SAXXMLReader30, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader,
                                        m_spReader.putVoid());
    if (FAILED(hr)) return hr;
    if (!m_spReader) return E_FAIL;
  }
  m_stringBuilder.SetReader(m_spReader.get());
  m_stringBuilder.SetParent(this);
  m_skipHandler.SetReader(m_spReader.get());
  m_skipHandler.SetParent(this);
  return m_spReader->putContentHandler(this);
}

ISAXXMLReader* CSoapRootHandler::GetReader() {
  ISAXXMLReader* reader = m_spReader.get();
  if (reader) reader->AddRef();
  return reader;
}

HRESULT CSoapRootHandler::SetClientStruct(void* pvParam, int nFunction) {
  const SoapMap* const* functions = GetFunctionMap();
  const SoapMap* const* headers = GetHeaderMap();
  if (!functions || !headers || nFunction < 0) return E_FAIL;
  for (int i = 0; i <= nFunction; ++i) {
    if (!functions[i] || !headers[i]) return E_FAIL;
  }
  m_pvParam = pvParam;
  m_nFunction = nFunction;
  m_stateStack.clear();
  ParseState bottom;
  bottom.pvElement = GetHeaderValue();
  bottom.pMap = headers[nFunction];
  return PushFrame(std::move(bottom));
}

void CSoapRootHandler::Reset() {
  m_pvParam = nullptr;
  m_nFunction = -1;
  m_stateStack.clear();
  m_nState = SOAP_START;
  m_nDepth = 0;
  m_nBodyDepth = 0;
  m_bNullCheck = false;
  m_bChildCheck = false;
  m_valueText.clear();
  m_stringBuilder.Clear();
}

HRESULT CSoapRootHandler::BeginParse(IStream* pStream) {
  if (!pStream || !m_spReader) return E_FAIL;
  // Each response starts with this handler, whatever a failed earlier parse left in place.
  m_spReader->putContentHandler(this);
  VARIANT input;
  VariantInit(&input);
  input.vt = VT_UNKNOWN;
  input.punkVal = pStream;
  return m_spReader->parse(input);
}

HRESULT CSoapRootHandler::PushFrame(ParseState frame) {
  try {
    if (frame.pMap) {
      std::size_t entries = 0;
      for (const SoapMapEntry* e = frame.pMap->pEntries; e && e->nHash != 0; ++e) ++entries;
      frame.received.assign(entries, false);
    }
    m_stateStack.push_back(std::move(frame));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CSoapRootHandler::CleanupParams(const SoapMap* map, void* record, DWORD direction) {
  if (!map || !record) return;
  for (const SoapMapEntry* e = map->pEntries; e && e->nHash != 0; ++e) {
    if (map->mapType != SOAPMAP_STRUCT && !(e->dwFlags & direction)) continue;
    void* field = static_cast<char*>(record) + e->nOffset;
    if (e->nVal == SOAPTYPE_UNK) {
      if (e->pChain && e->pChain->mapType == SOAPMAP_STRUCT) CleanupParams(e->pChain, field, direction);
    } else {
      AtlCleanupValue(field, e->nVal);
    }
  }
}
