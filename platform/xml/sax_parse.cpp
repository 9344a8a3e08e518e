// libxml2's push parser driven from a byte stream, its SAX2 events turned into the
// ISAXContentHandler calls of the MSXML reader.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <mutex>
#include <string>
#include <vector>

#include "nxwin/errors.h"
#include "sax_reader.h"
#include "sax_utf16.h"

namespace nx::xml {
namespace {

constexpr ULONG kReadChunk = 64 * 1024;
// libxml2's push parser sets no nesting limit of its own; handlers keep a frame per open
// element, so a hostile document could otherwise make them grow without end.
constexpr std::size_t kMaxDepth = 256;

// The reader's code for a libxml2 error.
HRESULT codeFor(int libxmlError) {
  switch (libxmlError) {
    case XML_ERR_DOCUMENT_EMPTY:
      return XML_E_MISSING_ROOT;
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_INVALID_ENCODING:
    case XML_I18N_NO_NAME:
    case XML_I18N_NO_HANDLER:
    case XML_I18N_EXCESS_HANDLER:
    case XML_I18N_CONV_FAILED:
    case XML_I18N_NO_OUTPUT:
      return XML_E_BAD_ENCODING;
    case XML_ERR_NO_MEMORY:
      return E_OUTOFMEMORY;
    case XML_ERR_NAME_TOO_LONG:
    case XML_ERR_ENTITY_LOOP:
    case XML_ERR_INTERNAL_ERROR:  // libxml2's depth and look-ahead limits report this code
      return XML_E_LIMIT_EXCEEDED;
    default:
      return XML_E_MALFORMED;
  }
}

// The state of one parse: the reader, the libxml2 context, the first failure, and the
// prefixes each open element declared (ended again after its endElement).
struct ParseState {
  SaxReader& reader;
  xmlParserCtxtPtr ctxt = nullptr;
  HRESULT failure = S_OK;
  bool rootSeen = false;
  std::u16string libxmlMessage;
  std::vector<std::u16string> openPrefixes;
  std::vector<std::size_t> prefixCounts;
  // Conversion buffers, reused from event to event.
  std::u16string uri, localName, qName, text, prefix;

  explicit ParseState(SaxReader& r) : reader(r) {}

  // Stops libxml2 at the first failure; later ones are ignored.
  void fail(HRESULT hr) {
    if (failure == S_OK) failure = hr;
    if (ctxt) xmlStopParser(ctxt);
  }
  bool stopped() const { return failure != S_OK; }
  // Runs one handler call; the handler is held for the call because it may replace
  // itself (and so drop the reader's reference to it) while it runs.
  template <class Call>
  void deliver(Call&& call) {
    if (stopped()) return;
    nx::com::ComPtr<ISAXContentHandler> handler;
    if (ISAXContentHandler* h = reader.contentHandler()) {
      h->AddRef();
      handler = nx::com::ComPtr<ISAXContentHandler>(h);
    }
    if (!handler) return;
    const HRESULT hr = call(*handler.get());
    if (FAILED(hr)) fail(hr);
  }
};

ParseState& stateOf(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  return *static_cast<ParseState*>(ctxt->_private);
}

void qualified(std::u16string& out, const xmlChar* prefix, const xmlChar* localName) {
  out.clear();
  if (prefix) {
    std::size_t n = 0;
    while (prefix[n]) ++n;
    appendUtf8AsUtf16(out, prefix, n);
    out.push_back(u':');
  }
  std::size_t n = 0;
  while (localName[n]) ++n;
  appendUtf8AsUtf16(out, localName, n);
}

void onStartDocument(void* ctx) {
  ParseState& s = stateOf(ctx);
  s.deliver([](ISAXContentHandler& h) { return h.startDocument(); });
}

void onEndDocument(void* ctx) {
  ParseState& s = stateOf(ctx);
  s.deliver([](ISAXContentHandler& h) { return h.endDocument(); });
}

void onStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int /*defaulted*/,
                    const xmlChar** attributes) {
  ParseState& s = stateOf(ctx);
  if (s.stopped()) return;
  s.rootSeen = true;
  if (s.prefixCounts.size() >= kMaxDepth) {
    s.libxmlMessage = u"The document nests its elements too deeply.";
    s.fail(XML_E_LIMIT_EXCEEDED);
    return;
  }
  s.prefixCounts.push_back(static_cast<std::size_t>(namespaceCount));
  for (int i = 0; i < namespaceCount; ++i) {
    assignUtf8AsUtf16(s.prefix, namespaces[2 * i]);
    assignUtf8AsUtf16(s.uri, namespaces[2 * i + 1]);
    s.openPrefixes.push_back(s.prefix);
    s.deliver([&](ISAXContentHandler& h) {
      return h.startPrefixMapping(s.prefix.c_str(), static_cast<int>(s.prefix.size()), s.uri.c_str(),
                                  static_cast<int>(s.uri.size()));
    });
  }
  SaxAttributes& attrs = s.reader.attributes();
  attrs.clear();
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value start, value end
    SaxAttribute& slot = attrs.add();
    assignUtf8AsUtf16(slot.localName, a[0]);
    qualified(slot.qName, a[1], a[0]);
    assignUtf8AsUtf16(slot.uri, a[2]);
    slot.value.clear();
    appendUtf8AsUtf16(slot.value, a[3], static_cast<std::size_t>(a[4] - a[3]));
  }
  assignUtf8AsUtf16(s.uri, uri);
  assignUtf8AsUtf16(s.localName, localName);
  qualified(s.qName, prefix, localName);
  s.deliver([&](ISAXContentHandler& h) {
    return h.startElement(s.uri.c_str(), static_cast<int>(s.uri.size()), s.localName.c_str(),
                          static_cast<int>(s.localName.size()), s.qName.c_str(), static_cast<int>(s.qName.size()),
                          &attrs);
  });
}

void onEndElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
  ParseState& s = stateOf(ctx);
  if (s.stopped()) return;
  assignUtf8AsUtf16(s.uri, uri);
  assignUtf8AsUtf16(s.localName, localName);
  qualified(s.qName, prefix, localName);
  s.deliver([&](ISAXContentHandler& h) {
    return h.endElement(s.uri.c_str(), static_cast<int>(s.uri.size()), s.localName.c_str(),
                        static_cast<int>(s.localName.size()), s.qName.c_str(), static_cast<int>(s.qName.size()));
  });
  if (s.prefixCounts.empty()) return;
  std::size_t count = s.prefixCounts.back();
  s.prefixCounts.pop_back();
  for (; count > 0 && !s.openPrefixes.empty(); --count) {
    s.prefix = std::move(s.openPrefixes.back());
    s.openPrefixes.pop_back();
    s.deliver([&](ISAXContentHandler& h) {
      return h.endPrefixMapping(s.prefix.c_str(), static_cast<int>(s.prefix.size()));
    });
  }
}

void onCharacters(void* ctx, const xmlChar* chars, int length) {
  ParseState& s = stateOf(ctx);
  if (s.stopped()) return;
  s.text.clear();
  appendUtf8AsUtf16(s.text, chars, static_cast<std::size_t>(length));
  s.deliver([&](ISAXContentHandler& h) { return h.characters(s.text.c_str(), static_cast<int>(s.text.size())); });
}

void onProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  ParseState& s = stateOf(ctx);
  if (s.stopped()) return;
  assignUtf8AsUtf16(s.localName, target);
  assignUtf8AsUtf16(s.text, data);
  s.deliver([&](ISAXContentHandler& h) {
    return h.processingInstruction(s.localName.c_str(), static_cast<int>(s.localName.size()), s.text.c_str(),
                                   static_cast<int>(s.text.size()));
  });
}

// A DOCTYPE is refused before its internal subset is read: no entity of it is declared,
// no external subset is looked for.
void onInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  stateOf(ctx).fail(XML_E_DTD_PROHIBITED);
}

// Only the predefined entities exist; any other reference is an undeclared entity.
xmlEntityPtr onGetEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

// Never resolve anything from outside the document.
xmlParserInputPtr onResolveEntity(void* ctx, const xmlChar*, const xmlChar*) {
  stateOf(ctx).fail(XML_E_DTD_PROHIBITED);
  return nullptr;
}

void onStructuredError(void* ctx, xmlErrorPtr error) {
  if (!ctx || !error || error->level < XML_ERR_ERROR) return;
  // Errors of the context's creation (an encoding the first bytes name but libxml2 lacks)
  // come before the state is attached; the parse checks the context's error afterwards.
  if (!static_cast<xmlParserCtxtPtr>(ctx)->_private) return;
  ParseState& s = stateOf(ctx);
  if (s.stopped()) return;
  if (error->message) {
    s.libxmlMessage.clear();
    appendUtf8AsUtf16(s.libxmlMessage, reinterpret_cast<const unsigned char*>(error->message),
                      std::char_traits<char>::length(error->message));
  }
  // Without any element, "extra content" is what libxml2 says about an empty document.
  const bool noRoot = !s.rootSeen && (error->code == XML_ERR_DOCUMENT_EMPTY || error->code == XML_ERR_DOCUMENT_END);
  s.fail(noRoot ? XML_E_MISSING_ROOT : codeFor(error->code));
}

xmlSAXHandler makeHandler() {
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startDocument = onStartDocument;
  sax.endDocument = onEndDocument;
  sax.startElementNs = onStartElement;
  sax.endElementNs = onEndElement;
  sax.characters = onCharacters;
  sax.cdataBlock = onCharacters;
  sax.ignorableWhitespace = onCharacters;
  sax.processingInstruction = onProcessingInstruction;
  sax.internalSubset = onInternalSubset;
  sax.getEntity = onGetEntity;
  sax.resolveEntity = onResolveEntity;
  sax.serror = onStructuredError;
  return sax;
}

void initLibxml2Once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void reportToErrorHandler(SaxReader& reader, const ParseState& s) {
  ISAXErrorHandler* handler = reader.errorHandler();
  if (!handler) return;
  const std::u16string message = s.libxmlMessage.empty() ? u"The document is not accepted." : s.libxmlMessage;
  handler->fatalError(nullptr, message.c_str(), s.failure);
}

}  // namespace

HRESULT parseWithLibxml2(SaxReader& reader, ISequentialStream& stream) {
  initLibxml2Once();
  ParseState state(reader);
  std::vector<char> buffer(kReadChunk);
  ULONG got = 0;
  HRESULT hr = stream.Read(buffer.data(), kReadChunk, &got);
  if (FAILED(hr)) return hr;

  xmlSAXHandler sax = makeHandler();
  // The first bytes go in with the context so that libxml2 detects the encoding from them.
  const int head = static_cast<int>(got < 4 ? got : 4);
  state.ctxt = xmlCreatePushParserCtxt(&sax, nullptr, buffer.data(), head, nullptr);
  if (!state.ctxt) return E_OUTOFMEMORY;
  state.ctxt->_private = &state;
  if (state.ctxt->errNo != XML_ERR_OK) {
    // The error itself (libxml2 then stops with a "user stop" code of its own).
    const int code = state.ctxt->lastError.code != XML_ERR_OK ? state.ctxt->lastError.code : state.ctxt->errNo;
    state.fail(codeFor(code));
  }
  // No network and no DTD loading. Substituting entities is safe here (a DOCTYPE is refused,
  // so only the predefined ones exist) and needed: without it libxml2 hands "&amp;" inside
  // an attribute value on as "&#38;" instead of "&".
  xmlCtxtUseOptions(state.ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOENT);
  // xmlCtxtUseOptions may reset the user data slot of the SAX callbacks; the callbacks
  // receive the context itself.
  state.ctxt->userData = state.ctxt;

  const char* rest = buffer.data() + head;
  int restLength = static_cast<int>(got) - head;
  while (!state.stopped()) {
    if (restLength > 0) xmlParseChunk(state.ctxt, rest, restLength, 0);
    if (state.stopped() || got == 0) break;
    got = 0;
    hr = stream.Read(buffer.data(), kReadChunk, &got);
    if (FAILED(hr)) {
      state.fail(hr);
      break;
    }
    rest = buffer.data();
    restLength = static_cast<int>(got);
  }
  if (!state.stopped()) xmlParseChunk(state.ctxt, nullptr, 0, 1);
  if (!state.stopped() && !state.ctxt->wellFormed) {
    state.fail(state.rootSeen ? codeFor(state.ctxt->errNo) : XML_E_MISSING_ROOT);
  }

  const HRESULT result = state.failure;
  const bool readerFailure = (static_cast<DWORD>(result) & 0xFFFFFF00u) == 0xC00CE500u;
  xmlFreeParserCtxt(state.ctxt);
  state.ctxt = nullptr;
  if (readerFailure) reportToErrorHandler(reader, state);
  return result;
}

}  // namespace nx::xml
