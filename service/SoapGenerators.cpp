/*
 * Writes the XML of a SOAP request, piece by piece, to an IWriteStream. generatorFor picks one of
 * three stateless generators from a map's call flags. The common base writes the envelope,
 * headers, entry end tags and closing tags, and each subclass writes the body start, the operation
 * element and entry start tags in its own style. The tags nest correctly only when called in
 * order: envelope, optional headers, body, map, then each entry's start and end, then the closing
 * map, body and envelope. Every writer returns the first failing HRESULT and writes nothing after
 * it.
 */
#include "SoapGenerators.h"

#include <string_view>

#include "SoapNamespaces.h"
#include "nxwin/errors.h"

namespace {

// The stream's third argument is passed as null: the count of bytes written is not asked for.
HRESULT write(IWriteStream& stream, std::string_view bytes) {
  return stream.WriteStream(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

// Writes the pieces in order, stopping at the first failure.
template <class... Pieces>
HRESULT writeAll(IWriteStream& stream, Pieces... pieces) {
  HRESULT hr = S_OK;
  ((hr = SUCCEEDED(hr) ? write(stream, pieces) : hr), ...);
  return hr;
}

std::string_view nameOf(const char* text, int length) {
  // A negative length means the text is measured up to its NUL. A null text yields an empty view,
  // so the caller writes nothing for it.
  return text ? std::string_view(text, length >= 0 ? static_cast<std::size_t>(length) : std::char_traits<char>::length(text))
              : std::string_view();
}

std::string_view namespaceOf(const SoapMap& map) { return nameOf(map.szNamespace, map.cchNamespace); }

std::string_view entryName(const SoapMapEntry& entry) {
  // A return-value entry is always written as "return", whatever its field name.
  return (entry.dwFlags & SOAPFLAG_RETVAL) ? std::string_view("return") : nameOf(entry.szField, entry.cchField);
}

}  // namespace

const char* entryOwnNamespace(const SoapMap& map, const SoapMapEntry& entry) {
  // The entry's own namespace wins. Only a header entry falls back to the namespace of its chained
  // map, and an empty namespace counts as none.
  if (entry.szNamespace && entry.cchNamespace > 0) return entry.szNamespace;
  if (map.mapType == SOAPMAP_HEADER && entry.pChain && entry.pChain->szNamespace && entry.pChain->cchNamespace > 0) {
    return entry.pChain->szNamespace;
  }
  return nullptr;
}

HRESULT CResponseGenerator::StartEnvelope(IWriteStream& stream) {
  return writeAll(stream, "<soap:Envelope xmlns:soap=\"", soap::kEnvelopeNamespace, "\" xmlns:xsi=\"",
                  soap::kSchemaInstanceNamespace, "\" xmlns:xsd=\"", soap::kSchemaNamespace, "\" xmlns:soapenc=\"",
                  soap::kEncodingNamespace, "\">");
}

HRESULT CResponseGenerator::StartHeaders(IWriteStream& stream, const SoapMap& headerMap) {
  if (HRESULT hr = write(stream, "<soap:Header"); FAILED(hr)) return hr;
  // Both bits are needed: RPC alone or encoded alone still gets the default namespace binding on
  // the header element.
  const bool rpcEncoded = (headerMap.dwCallFlags & (SOAPFLAG_RPC | SOAPFLAG_ENCODED)) == (SOAPFLAG_RPC | SOAPFLAG_ENCODED);
  if (!rpcEncoded) {
    if (HRESULT hr = writeAll(stream, " xmlns=\"", namespaceOf(headerMap), "\""); FAILED(hr)) return hr;
  }
  return write(stream, ">");
}

HRESULT CResponseGenerator::EndHeaders(IWriteStream& stream) { return write(stream, "</soap:Header>"); }

HRESULT CResponseGenerator::WriteEntryStart(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) {
  const char* own = entryOwnNamespace(map, entry);
  // EndEntry recomputes the same prefix choice from the same map and entry, so the start and end
  // tags match.
  HRESULT hr = writeAll(stream, "<", own ? "snp:" : "", entryName(entry));
  if (SUCCEEDED(hr) && own) hr = writeAll(stream, " xmlns:snp=\"", std::string_view(own), "\"");
  // The start tag is deliberately left open here; the caller closes it or writes the nil ending.
  if (SUCCEEDED(hr) && (entry.dwFlags & SOAPFLAG_MUSTUNDERSTAND)) hr = write(stream, " soap:mustUnderstand=\"1\"");
  return hr;
}

HRESULT CResponseGenerator::EndEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) {
  return writeAll(stream, "</", entryOwnNamespace(map, entry) ? "snp:" : "", entryName(entry), ">");
}

HRESULT CResponseGenerator::EndBody(IWriteStream& stream) { return write(stream, "</soap:Body>"); }

HRESULT CResponseGenerator::EndEnvelope(IWriteStream& stream) { return write(stream, "</soap:Envelope>"); }

HRESULT CDocLiteralGenerator::StartBody(IWriteStream& stream) { return write(stream, "<soap:Body>"); }

HRESULT CPIDGenerator::StartMap(IWriteStream& stream, const SoapMap& map, bool client) {
  // For ConfigCheckEx on the client side (0xA800, function map), this writes "<ConfigCheckEx",
  // then the default namespace binding, then ">".
  HRESULT hr = writeAll(stream, "<", nameOf(map.szName, map.cchName));
  // The "Response" suffix is written only on the server side and only when the wrapping flag is
  // set.
  if (SUCCEEDED(hr) && !client && (map.dwCallFlags & SOAPFLAG_PID)) hr = write(stream, "Response");
  // Only a function map binds the default namespace on its element; other map kinds inherit it.
  if (SUCCEEDED(hr) && map.mapType == SOAPMAP_FUNC) hr = writeAll(stream, " xmlns=\"", namespaceOf(map), "\"");
  return SUCCEEDED(hr) ? write(stream, ">") : hr;
}

HRESULT CPIDGenerator::EndMap(IWriteStream& stream, const SoapMap& map, bool client) {
  // The server side's element is "...Response": its end tag must match.
  const bool response = !client && (map.dwCallFlags & SOAPFLAG_PID);
  // This must make the same choice as StartMap, or the end tag would not match its start tag.
  return writeAll(stream, "</", nameOf(map.szName, map.cchName), response ? "Response" : "", ">");
}

HRESULT CPIDGenerator::StartEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) {
  return WriteEntryStart(stream, map, entry);
}

// This style has no operation element, so the map writes no tags.
HRESULT CPADGenerator::StartMap(IWriteStream&, const SoapMap&, bool) { return S_OK; }

HRESULT CPADGenerator::EndMap(IWriteStream&, const SoapMap&, bool) { return S_OK; }

HRESULT CPADGenerator::StartEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) {
  HRESULT hr = WriteEntryStart(stream, map, entry);
  // With no wrapper to carry it, each entry binds the map's namespace itself, but only when the
  // map has the PAD flag.
  if (SUCCEEDED(hr) && (map.dwCallFlags & SOAPFLAG_PAD)) hr = writeAll(stream, " xmlns=\"", namespaceOf(map), "\"");
  return hr;
}

HRESULT CRpcEncodedGenerator::StartBody(IWriteStream& stream) {
  // In RPC/encoded style, the encoding style is declared once on the body.
  return writeAll(stream, "<soap:Body soap:encodingStyle=\"", soap::kEncodingNamespace, "\">");
}

HRESULT CRpcEncodedGenerator::StartMap(IWriteStream& stream, const SoapMap& map, bool client) {
  HRESULT hr = writeAll(stream, "<snp:", nameOf(map.szName, map.cchName));
  // Unlike CPIDGenerator, the server side appends "Response" whatever the flags are.
  if (SUCCEEDED(hr) && !client) hr = write(stream, "Response");
  if (SUCCEEDED(hr) && map.mapType == SOAPMAP_FUNC) hr = writeAll(stream, " xmlns:snp=\"", namespaceOf(map), "\"");
  return SUCCEEDED(hr) ? write(stream, ">") : hr;
}

HRESULT CRpcEncodedGenerator::EndMap(IWriteStream& stream, const SoapMap& map, bool client) {
  // The "snp:" prefix and the suffix choice mirror StartMap, so the tags match.
  return writeAll(stream, "</snp:", nameOf(map.szName, map.cchName), client ? "" : "Response", ">");
}

HRESULT CRpcEncodedGenerator::StartEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) {
  return WriteEntryStart(stream, map, entry);
}

// Function-local statics are built on first use, and C++11 makes that initialization thread-safe.
// References to them stay valid for the rest of the program.
CResponseGenerator& generatorFor(DWORD callFlags) {
  static CRpcEncodedGenerator rpcEncoded;
  static CPIDGenerator wrapped;
  static CPADGenerator documents;
  if ((callFlags & (SOAPFLAG_RPC | SOAPFLAG_ENCODED)) == (SOAPFLAG_RPC | SOAPFLAG_ENCODED)) return rpcEncoded;
  if (callFlags & SOAPFLAG_PID) return wrapped;
  return documents;
}
