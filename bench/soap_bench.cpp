// The SOAP message layer's cost: writing the ConfigCheckEx request, and reading responses
// that carry 10 kB, 1 MB and 10 MB configuration documents (as escaped text, the service's
// usual form) through the SAX reader and the response reader, side by side with libxml2's
// own SAX parse of the same bytes. Each reading run checks that the whole document came back.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstring>
#include <string>

#include "CSoapRootHandler.h"
#include "CWriteStreamOnCString.h"
#include "RegistrationMaps.h"
#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/oleauto.h"
#include "nxwin/stream.h"

namespace {

// Supplies the handler with the registration tables as its function and header maps and returns
// itself as the header value. The request writer and the response reader below both drive the SOAP
// layer through this one class.
class ConfigCheckExLayer : public CSoapRootHandler {
 protected:
  const SoapMap* const* GetFunctionMap() override { return registration::kFunctionMaps; }
  const SoapMap* const* GetHeaderMap() override { return registration::kHeaderMaps; }
  void* GetHeaderValue() override { return this; }
};

// A configuration document of about `bytes` bytes.
std::string configurationDocument(std::size_t bytes) {
  // Whole Site elements are appended until the size reaches `bytes`, so the result is never
  // shorter than asked. It can overshoot by up to one Site element plus the closing tag. For 10240
  // the loop stops at the first Site that takes the text to 10240 or more.
  std::string doc = "<ConfigurationSettings>";
  for (int site = 0; doc.size() < bytes; ++site) {
    doc += "<Site name=\"s" + std::to_string(site) + "\"><Lang name=\"en-us\"><Build id=\"5678\">32</Build>"
           "<Build id=\"5679\">0</Build></Lang><Lang name=\"fr-fr\"><Build id=\"5678\">32</Build></Lang></Site>";
  }
  return doc + "</ConfigurationSettings>";
}

// Only '<', '>' and '&' become entities, each growing by 3 or 4 characters, so "<Site" turns into
// "&lt;Site". Quotes stay as they are, which is allowed in element text. The 5/4 reserve is a
// first guess; the string grows past it when needed.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 5 / 4);
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out.push_back(c);
  }
  return out;
}

// Once the reader decodes the entities, the result element's text is exactly `document` again.
// That is why both readers check their length against document.size() rather than against the
// escaped form.
std::string responseCarrying(const std::string& document) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><ConfigCheckExResponse "
         "xmlns=\"http://activation.norvex.com/registration/\"><ConfigCheckExResult>" +
         escaped(document) + "</ConfigCheckExResult></ConfigCheckExResponse></soap:Body></soap:Envelope>";
}

// Keeps COM initialized on the benchmark thread for the scope of one benchmark. CoUninitialize
// runs on destruction whatever CoInitialize returned.
struct ComThread {
  ComThread() { CoInitialize(nullptr); }
  ~ComThread() { CoUninitialize(); }
};

void BM_WriteConfigCheckExRequest(benchmark::State& state) {
  ComThread com;
  ConfigCheckExLayer layer;
  BSTR version = SysAllocString(u"10.5");
  CWriteStreamOnCString body;
  for (auto _ : state) {
    // The record is rebuilt every iteration. It only holds the `version` pointer, which is freed
    // once after the loop.
    registration::ConfigCheckExParams record{12, version, nullptr};
    // Empties the stream, so after the loop `body` holds only the last request written; the
    // version check below relies on that.
    body.Cleanup();
    if (FAILED(layer.SetClientStruct(&record, 0)) || FAILED(layer.GenerateResponse(&body))) {
      state.SkipWithError("the request was not written");
      break;
    }
    // Resets the handler before the next SetClientStruct.
    layer.Reset();
    benchmark::DoNotOptimize(body.m_str.data());
  }
  // Runs even after an error skip. It proves that the requests actually carried the version.
  if (body.m_str.find("<strZHQVersion>10.5</strZHQVersion>") == std::string::npos) {
    state.SkipWithError("the request lacks its version");
  }
  SysFreeString(version);
}
BENCHMARK(BM_WriteConfigCheckExRequest);

// The response reader: SAX reader on libxml2, root handler, text builder, result BSTR.
void BM_ReadResponse(benchmark::State& state) {
  ComThread com;
  const std::string document = configurationDocument(static_cast<std::size_t>(state.range(0)));
  const std::string response = responseCarrying(document);
  // One memory stream over the response bytes is reused by every iteration.
  nx::com::ComPtr<IStream> stream(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(response.data()), static_cast<UINT>(response.size())));
  ConfigCheckExLayer layer;
  // The SAX reader is set up once, outside the timed loop.
  if (FAILED(layer.InitializeSOAP())) {
    state.SkipWithError("no SAX reader");
    return;
  }
  for (auto _ : state) {
    // Rewinds the stream so each parse reads the response from its first byte.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    // A zeroed record starts each parse with a null result BSTR.
    registration::ConfigCheckExParams record{};
    HRESULT hr = layer.SetClientStruct(&record, 0);
    if (SUCCEEDED(hr)) hr = layer.BeginParse(stream.get());
    // Reset runs whether or not the parse succeeded, leaving the handler ready for the next
    // record.
    layer.Reset();
    // The document is ASCII and '&lt;' decodes to one character, so a complete result has exactly
    // document.size() UTF-16 units.
    const bool whole = SUCCEEDED(hr) && SysStringLen(record.ConfigCheckExResult) == document.size();
    // Freed on every iteration, including the failing one, before the loop breaks.
    SysFreeString(record.ConfigCheckExResult);
    if (!whole) {
      state.SkipWithError("the document did not come back whole");
      break;
    }
  }
  // Counts the escaped response bytes, not the document bytes, for each iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * response.size()));
}
BENCHMARK(BM_ReadResponse)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

// The baseline: libxml2's push parser over the same bytes in the same 64 KiB pieces, with
// SAX2 callbacks that only count the text they receive.
struct TextCount {
  std::size_t characters = 0;
};

// `ctx` is the parser context because userData is set to it below; the tally lives in its
// `_private` field.
void countCharacters(void* ctx, const xmlChar*, int length) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  // libxml2 may hand one text node over in several calls, so lengths are summed rather than
  // stored.
  static_cast<TextCount*>(ctxt->_private)->characters += static_cast<std::size_t>(length);
}

void BM_Libxml2SaxBaseline(benchmark::State& state) {
  const std::string document = configurationDocument(static_cast<std::size_t>(state.range(0)));
  const std::string response = responseCarrying(document);
  xmlInitParser();
  for (auto _ : state) {
    // A fresh handler is built each iteration. XML_SAX2_MAGIC makes libxml2 use the
    // namespace-aware element callbacks, which do nothing here.
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.characters = countCharacters;
    sax.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                            const xmlChar**) {};
    sax.endElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
    TextCount count;
    // The first 4 bytes go in at creation so libxml2 can detect the encoding; that is why the
    // chunk loop starts at offset 4.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, response.data(), 4, nullptr);
    ctxt->_private = &count;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT);
    // Makes the parser context the first argument of every callback, which countCharacters depends
    // on.
    ctxt->userData = ctxt;
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t at = 4; at < response.size(); at += kChunk) {
      xmlParseChunk(ctxt, response.data() + at, static_cast<int>(std::min(kChunk, response.size() - at)), 0);
    }
    // The terminate flag ends the parse, and errors at end of input then clear wellFormed.
    xmlParseChunk(ctxt, nullptr, 0, 1);
    const bool whole = ctxt->wellFormed && count.characters == document.size();
    // Freed before the check, so the break below leaks no context.
    xmlFreeParserCtxt(ctxt);
    if (!whole) {
      state.SkipWithError("libxml2 did not deliver the whole document");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * response.size()));
}
BENCHMARK(BM_Libxml2SaxBaseline)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
