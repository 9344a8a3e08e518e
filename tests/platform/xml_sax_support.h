// Helpers for the SAX reader's tests: a reader made the way the product makes it, a memory
// stream over text, and a content handler that writes every event down as one line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/msxml_sax.h"
#include "nxwin/oleauto.h"
#include "nxwin/stream.h"
#include "nxwin/text.h"

namespace nx::test {

inline com::ComPtr<ISAXXMLReader> makeSaxReader() {
  nx::xml::registerSaxReaderClass();
  com::ComPtr<ISAXXMLReader> reader;
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader30, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader,
                             reader.putVoid()),
            S_OK);
  return reader;
}

inline com::ComPtr<IStream> memoryStream(std::string_view bytes) {
  return com::ComPtr<IStream>(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

// Parses `bytes` from a memory stream.
inline HRESULT parseBytes(ISAXXMLReader& reader, std::string_view bytes) {
  auto stream = memoryStream(bytes);
  VARIANT input;
  VariantInit(&input);
  input.vt = VT_UNKNOWN;
  input.punkVal = stream.get();
  return reader.parse(input);
}

inline std::string utf8(const char16_t* s, int n) {
  return n > 0 ? nx::text::toUtf8(std::u16string_view(s, static_cast<std::size_t>(n))) : std::string();
}

// A content handler on the stack: counts no references and records events as text.
class RecordingHandler : public ISAXContentHandler {
 public:
  std::vector<std::string> events;
  // The event (by its first word) at which to answer `failure` instead of S_OK.
  std::string failOn;
  HRESULT failure = E_FAIL;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_ISAXContentHandler) {
      *object = static_cast<ISAXContentHandler*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT startDocument() override { return note("startDocument"); }
  HRESULT endDocument() override { return note("endDocument"); }
  HRESULT startPrefixMapping(const char16_t* p, int pn, const char16_t* u, int un) override {
    return note("prefix " + utf8(p, pn) + "=" + utf8(u, un));
  }
  HRESULT endPrefixMapping(const char16_t* p, int pn) override { return note("endPrefix " + utf8(p, pn)); }
  HRESULT startElement(const char16_t* u, int un, const char16_t* l, int ln, const char16_t* q, int qn,
                       ISAXAttributes* attributes) override {
    std::string line = "start {" + utf8(u, un) + "}" + utf8(l, ln) + " " + utf8(q, qn);
    int count = 0;
    attributes->getLength(&count);
    for (int i = 0; i < count; ++i) {
      const char16_t *au, *al, *aq, *av;
      int aun, aln, aqn, avn;
      attributes->getName(i, &au, &aun, &al, &aln, &aq, &aqn);
      attributes->getValue(i, &av, &avn);
      line += " [{" + utf8(au, aun) + "}" + utf8(al, aln) + " " + utf8(aq, aqn) + "=" + utf8(av, avn) + "]";
    }
    return note(line);
  }
  HRESULT endElement(const char16_t*, int, const char16_t*, int, const char16_t* q, int qn) override {
    return note("end " + utf8(q, qn));
  }
  HRESULT characters(const char16_t* c, int n) override {
    // Runs of text may arrive in pieces: join neighbours so that tests see one line.
    if (!events.empty() && events.back().rfind("text ", 0) == 0 && failOn != "text") {
      events.back() += utf8(c, n);
      return S_OK;
    }
    return note("text " + utf8(c, n));
  }
  HRESULT ignorableWhitespace(const char16_t* c, int n) override { return characters(c, n); }
  HRESULT processingInstruction(const char16_t* t, int tn, const char16_t* d, int dn) override {
    return note("pi " + utf8(t, tn) + " " + utf8(d, dn));
  }
  HRESULT skippedEntity(const char16_t* n, int nn) override { return note("skipped " + utf8(n, nn)); }

 private:
  HRESULT note(std::string line) {
    const bool fail = !failOn.empty() && line.rfind(failOn, 0) == 0;
    events.push_back(std::move(line));
    return fail ? failure : S_OK;
  }
};

// COM initialised for the test's thread.
class ComScope {
 public:
  ComScope() { CoInitialize(nullptr); }
  ~ComScope() { CoUninitialize(); }
};

}  // namespace nx::test
