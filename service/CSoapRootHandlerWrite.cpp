// Writing the request envelope: the envelope, the headers the client sends, the body with
// the operation's element and one element per parameter.
#include <cstring>
#include <string_view>

#include "CSoapRootHandler.h"
#include "SoapGenerators.h"
#include "SoapValueWriters.h"

namespace {

// Returns whatever the stream returns; the written-byte count is not asked for.
HRESULT write(IWriteStream& stream, std::string_view bytes) {
  return stream.WriteStream(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

}  // namespace

// Entries marked NOMARSHAL are never written. A client writes the IN entries and a server the OUT
// ones, so an IN|OUT entry goes out from both sides.
bool CSoapRootHandler::ClientSends(const SoapMapEntry& entry) const {
  if (entry.dwFlags & SOAPFLAG_NOMARSHAL) return false;
  return m_bClient ? (entry.dwFlags & SOAPFLAG_IN) != 0 : (entry.dwFlags & SOAPFLAG_OUT) != 0;
}

// A client skips only entries that are IN without OUT: IN gives false, IN|OUT gives true, and an
// entry with neither flag gives true. The parser uses this both to match incoming elements and to
// decide which entries it must see.
bool CSoapRootHandler::ClientReceives(const SoapMapEntry& entry) const {
  // The client takes every entry except the in-only ones; the server the in ones.
  if (m_bClient) return !((entry.dwFlags & SOAPFLAG_IN) && !(entry.dwFlags & SOAPFLAG_OUT));
  return (entry.dwFlags & SOAPFLAG_IN) != 0;
}

// Writes each part in a fixed order and stops at the first failure, so a failed call can leave a
// partial envelope in the stream. m_pvParam must point to a record laid out by the function map.
HRESULT CSoapRootHandler::GenerateResponse(IWriteStream* pStream) {
  if (!pStream) return E_FAIL;
  const SoapMap* const* functions = GetFunctionMap();
  if (!functions || m_nFunction < 0 || !functions[m_nFunction]) return E_FAIL;
  const SoapMap& function = *functions[m_nFunction];
  const SoapMap* const* headers = GetHeaderMap();
  // The header map uses the same index as the function map; a null table or a null entry means the
  // operation has no headers.
  const SoapMap* headerMap = headers ? headers[m_nFunction] : nullptr;

  CResponseGenerator& generator = generatorFor(function.dwCallFlags);
  IWriteStream& stream = *pStream;
  HRESULT hr = generator.StartEnvelope(stream);
  if (SUCCEEDED(hr) && headerMap) hr = GenerateHeaders(generator, stream, *headerMap);
  if (SUCCEEDED(hr)) hr = generator.StartBody(stream);
  if (SUCCEEDED(hr)) hr = generator.StartMap(stream, function, m_bClient);
  if (SUCCEEDED(hr)) hr = GenerateEntries(generator, stream, function, m_pvParam);
  if (SUCCEEDED(hr)) hr = generator.EndMap(stream, function, m_bClient);
  if (SUCCEEDED(hr)) hr = generator.EndBody(stream);
  if (SUCCEEDED(hr)) hr = generator.EndEnvelope(stream);
  return hr;
}

HRESULT CSoapRootHandler::GenerateHeaders(CResponseGenerator& generator, IWriteStream& stream,
                                          const SoapMap& headerMap) {
  bool any = false;
  // The Header element is opened only if at least one entry would be written, so an envelope with
  // nothing to send has no empty Header.
  for (const SoapMapEntry* e = headerMap.pEntries; e && e->nHash != 0; ++e) any = any || ClientSends(*e);
  if (!any) return S_OK;
  HRESULT hr = generator.StartHeaders(stream, headerMap);
  if (SUCCEEDED(hr)) hr = GenerateEntries(generator, stream, headerMap, GetHeaderValue());
  if (SUCCEEDED(hr)) hr = generator.EndHeaders(stream);
  return hr;
}

HRESULT CSoapRootHandler::GenerateEntries(CResponseGenerator& generator, IWriteStream& stream, const SoapMap& map,
                                          void* record) {
  // A null record is allowed only for a map without entries, because every entry's value is read
  // at record plus its offset.
  if (!record && map.pEntries && map.pEntries->nHash != 0) return E_FAIL;
  for (const SoapMapEntry* e = map.pEntries; e && e->nHash != 0; ++e) {
    // Structure members carry no direction: all of them are written.
    const bool member = map.mapType == SOAPMAP_STRUCT;
    // Structure members skip only NOMARSHAL. Other maps keep only the entries this side sends.
    if (member ? (e->dwFlags & SOAPFLAG_NOMARSHAL) != 0 : !ClientSends(*e)) continue;
    if (HRESULT hr = GenerateEntry(generator, stream, map, *e, record); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CSoapRootHandler::GenerateEntry(CResponseGenerator& generator, IWriteStream& stream, const SoapMap& map,
                                        const SoapMapEntry& entry, void* record) {
  // Arrays are used by no operation of this client.
  if (entry.dwFlags & (SOAPFLAG_DYNARR | SOAPFLAG_FIXEDARR)) return E_NOTIMPL;
  void* value = static_cast<char*>(record) + entry.nOffset;
  // StartEntry leaves the start tag open. What follows either closes it with ">" before the value,
  // or turns it into a self-closing nil element.
  HRESULT hr = generator.StartEntry(stream, map, entry);
  if (FAILED(hr)) return hr;

  if (entry.nVal == SOAPTYPE_UNK) {
    if (!entry.pChain) return E_FAIL;
    hr = write(stream, ">");
    if (SUCCEEDED(hr)) {
      if (entry.pChain->mapType == SOAPMAP_ENUM) {
        int enumerator = 0;
        // The enum value is read as an int through memcpy, so the field's alignment does not
        // matter. The value is then matched against the enumerators' nVal, and the matching name
        // is written. A value with no enumerator fails with E_FAIL.
        std::memcpy(&enumerator, value, sizeof enumerator);
        const SoapMapEntry* match = nullptr;
        for (const SoapMapEntry* e = entry.pChain->pEntries; e && e->nHash != 0 && !match; ++e) {
          if (e->nVal == enumerator) match = e;
        }
        hr = match ? write(stream, std::string_view(match->szField, static_cast<std::size_t>(match->cchField))) : E_FAIL;
      } else {
        hr = GenerateStructValue(stream, *entry.pChain, value);
      }
    }
  } else if (isNilValue(value, entry.nVal)) {
    // The element is already closed here, so EndEntry is skipped for a nil value.
    return write(stream, " xsi:nil=\"1\"/>");
  } else {
    hr = write(stream, ">");
    if (SUCCEEDED(hr)) hr = AtlGenXMLValue(stream, value, entry.nVal);
  }
  return SUCCEEDED(hr) ? generator.EndEntry(stream, map, entry) : hr;
}

HRESULT CSoapRootHandler::GenerateStructValue(IWriteStream& stream, const SoapMap& structMap, void* value) {
  // Members are written in the document/literal manner whatever the operation's style.
  static CPIDGenerator members;
  return GenerateEntries(members, stream, structMap, value);
}
