/*
 * Exercises the SAX reader through its COM interfaces by building a reader with the shared helper,
 * hanging a recording content handler on it and comparing the lines that handler writes down with
 * the events expected. Parameterised suites run the same parse over differently encoded byte
 * sequences and over malformed documents, and the malformed suite also checks that the error
 * handler gets exactly one fatal report. Other tests swap handlers mid-parse, feed streams that
 * deliver bytes in chunks or fail, and pass BSTR and unsupported inputs. The handlers and streams
 * here count no references, so each must outlive every parse that uses it, and a test that
 * installs a local handler detaches it again before that handler leaves scope.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "xml_sax_support.h"

namespace {

using nx::test::ComScope;
using nx::test::parseBytes;
using nx::test::RecordingHandler;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Contains;

// Gives each test COM on its thread, a fresh reader and a recording handler already installed as
// the reader's content handler.
class SaxReaderTest : public ::testing::Test {
 protected:
  // Runs after the members are constructed, so COM is initialised before the reader is created;
  // the ASSERT ends the test before a null reader could be dereferenced.
  void SetUp() override {
    reader_ = nx::test::makeSaxReader();
    ASSERT_TRUE(reader_);
    reader_->putContentHandler(&handler_);
  }

  // Declared first, so COM is initialised before the other members and uninitialised after them,
  // because members are destroyed in reverse order.
  ComScope com_;
  // Declared before the reader, so that it outlives the reader's reference to it.
  RecordingHandler handler_;
  // Declared last, so it is released before handler_ and com_.
  nx::com::ComPtr<ISAXXMLReader> reader_;
};

TEST_F(SaxReaderTest, ReportsElementsWithTheirNamespacesPrefixesAttributesAndText) {
  // The prefixes are declared in attribute order a, default, b; the expected events report the
  // mappings in that order before the element starts and end them in reverse after it.
  ASSERT_EQ(parseBytes(*reader_.get(),
                       "<?xml version=\"1.0\"?>\n"
                       "<a:root xmlns:a=\"urn:a\" xmlns=\"urn:d\" b:x=\"1\" y=\"&lt;2&gt; &quot;\" xmlns:b=\"urn:b\">"
                       "<child>t&amp;x&#xE9;<![CDATA[<raw>]]></child><?pi data?></a:root>"),
            S_OK);
  // The xmlns attributes are not listed as attributes, and the unprefixed y gets an empty
  // namespace. The entity, the character reference and the CDATA arrive as one text line because
  // RecordingHandler merges neighbouring character runs, and the processing instruction is still
  // reported inside the root.
  EXPECT_THAT(handler_.events,
              ElementsAre("startDocument", "prefix a=urn:a", "prefix =urn:d", "prefix b=urn:b",
                          "start {urn:a}root a:root [{urn:b}x b:x=1] [{}y y=<2> \"]", "start {urn:d}child child",
                          "text t&x\xC3\xA9<raw>", "end child", "pi pi data", "end a:root", "endPrefix b",
                          "endPrefix ", "endPrefix a", "endDocument"));
}

// Looks attributes up by namespace and local name, and by qualified name, on each element.
class LookupHandler : public RecordingHandler {
 public:
  // Every element runs all three lookups and overwrites the fields, so after the parse they hold
  // the results for the last element, which here is the single root r.
  HRESULT startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int,
                       ISAXAttributes* attributes) override {
    const char16_t* value = nullptr;
    int length = 0;
    static constexpr std::u16string_view xsi = u"http://www.w3.org/2001/XMLSchema-instance";
    // Looks the attribute up by namespace URI plus local name, each passed with an explicit
    // length; value is read only when the call answers S_OK.
    byName = attributes->getValueFromName(xsi.data(), static_cast<int>(xsi.size()), u"nil", 3, &value, &length);
    if (byName == S_OK) nameValue = nx::test::utf8(value, length);
    // The qualified-name lookup uses the prefix as spelled in the document, so it relies on the
    // document binding that namespace to i.
    byQName = attributes->getValueFromQName(u"i:nil", 5, &value, &length);
    // Uses the same local name under a namespace the element does not have; the test expects
    // E_INVALIDARG rather than a generic failure.
    byWrongNamespace = attributes->getValueFromName(u"urn:other", 9, u"nil", 3, &value, &length);
    return S_OK;
  }
  // Each field starts at the opposite of its expected outcome, so a lookup that never runs fails
  // the test.
  HRESULT byName = E_FAIL, byQName = E_FAIL, byWrongNamespace = S_OK;
  std::string nameValue;
};

TEST_F(SaxReaderTest, FindsAttributesByNamespaceAndLocalNameOrByQualifiedName) {
  LookupHandler lookup;
  // Replaces the fixture's handler with one on this test's stack, which the test detaches at its
  // end.
  reader_->putContentHandler(&lookup);
  ASSERT_EQ(parseBytes(*reader_.get(), "<r xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"true\"/>"),
            S_OK);
  EXPECT_EQ(lookup.byName, S_OK);
  EXPECT_EQ(lookup.nameValue, "true");
  EXPECT_EQ(lookup.byQName, S_OK);
  EXPECT_EQ(lookup.byWrongNamespace, E_INVALIDARG);
  // Handlers count no references, so the reader must not keep pointing at this stack object after
  // the test.
  reader_->putContentHandler(nullptr);
}

// Pairs the raw bytes to parse with the UTF-8 form of the text the root element is expected to
// report.
struct EncodingCase {
  const char* name;
  std::string bytes;
  std::string text;  // UTF-8
};

class SaxEncodingTest : public SaxReaderTest, public ::testing::WithParamInterface<EncodingCase> {};

// Writes a byte order mark, then each code unit low byte first or high byte first; for example,
// 0x00E9 becomes E9 00 little-endian and 00 E9 big-endian. Characters outside the basic plane are
// already two code units in text, so they come out as two units.
std::string utf16(bool littleEndian, std::u16string_view text) {
  std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

// Uses Contains rather than an exact list because only the text line depends on the encoding.
TEST_P(SaxEncodingTest, DetectsTheEncodingFromTheBytes) {
  ASSERT_EQ(parseBytes(*reader_.get(), GetParam().bytes), S_OK);
  EXPECT_THAT(handler_.events, Contains("text " + GetParam().text));
}

// Case names become the test names. The little-endian case also declares UTF-16, the big-endian
// case relies on its byte order mark alone, and the Latin-1 case relies on its declaration alone.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SaxEncodingTest,
    ::testing::Values(
        EncodingCase{"Utf8", "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        EncodingCase{"Utf8Bom", "\xEF\xBB\xBF<a>\xC3\xA9</a>", "\xC3\xA9"},
        EncodingCase{"Utf16LittleEndian", utf16(true, u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00E9\U0001F600</a>"),
                     "\xC3\xA9\xF0\x9F\x98\x80"},
        EncodingCase{"Utf16BigEndian", utf16(false, u"<a>\u00E9\u20AC</a>"), "\xC3\xA9\xE2\x82\xAC"},
        EncodingCase{"Latin1Declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each malformed input is paired with the exact HRESULT that both the parse and the error handler
// must report.
struct MalformedCase {
  const char* name;
  std::string bytes;
  HRESULT code;
};

class SaxMalformedTest : public SaxReaderTest, public ::testing::WithParamInterface<MalformedCase> {};

// An error handler on the stack that keeps no reference count, answers no interface, counts fatal
// errors and remembers the last one.
class RecordingErrorHandler : public ISAXErrorHandler {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT error(ISAXLocator*, const char16_t*, HRESULT) override { return S_OK; }
  // Returning S_OK here does not let the parse succeed, because the test still expects the same
  // code back from parse.
  HRESULT fatalError(ISAXLocator*, const char16_t* message, HRESULT code) override {
    ++fatalErrors;
    lastCode = code;
    // A null message and an empty message both count as missing.
    hadMessage = message && *message;
    return S_OK;
  }
  HRESULT ignorableWarning(ISAXLocator*, const char16_t*, HRESULT) override { return S_OK; }
  int fatalErrors = 0;
  HRESULT lastCode = S_OK;
  bool hadMessage = false;
};

// Each malformed document must produce exactly one fatal report whose code matches what parse
// returns.
TEST_P(SaxMalformedTest, FailsWithTheReadersOwnCodeAndTellsTheErrorHandler) {
  RecordingErrorHandler errors;
  reader_->putErrorHandler(&errors);
  EXPECT_EQ(parseBytes(*reader_.get(), GetParam().bytes), GetParam().code);
  EXPECT_EQ(errors.fatalErrors, 1);
  EXPECT_EQ(errors.lastCode, GetParam().code);
  EXPECT_TRUE(errors.hadMessage);
  // Detaches the stack handler before it is destroyed.
  reader_->putErrorHandler(nullptr);
}

// Emits depth opening tags and then as many closing tags, so the document is well formed and only
// its depth can fail; a depth of 2 gives <a><a></a></a>.
std::string deeplyNested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

// Empty and blank inputs lack a root element, nesting 2000 deep exceeds the reader's limit, and
// any DOCTYPE, even one declaring nothing, is refused with its own code.
INSTANTIATE_TEST_SUITE_P(
    Documents, SaxMalformedTest,
    ::testing::Values(MalformedCase{"Empty", "", XML_E_MISSING_ROOT},
                      MalformedCase{"OnlyBlanks", "  \n ", XML_E_MISSING_ROOT},
                      MalformedCase{"Unclosed", "<a><b></b>", XML_E_MALFORMED},
                      MalformedCase{"MismatchedEnd", "<a></b>", XML_E_MALFORMED},
                      MalformedCase{"TwoRoots", "<a/><b/>", XML_E_MALFORMED},
                      MalformedCase{"UndeclaredEntity", "<a>&nbsp;</a>", XML_E_MALFORMED},
                      MalformedCase{"UnboundPrefix", "<p:a/>", XML_E_MALFORMED},
                      MalformedCase{"HtmlPage", "<html><body><p>Not Found<br></body></html>", XML_E_MALFORMED},
                      MalformedCase{"BrokenUtf8", "<a>\xC3\x28</a>", XML_E_BAD_ENCODING},
                      MalformedCase{"UnknownEncoding", "<?xml version=\"1.0\" encoding=\"x-none\"?><a/>",
                                    XML_E_BAD_ENCODING},
                      MalformedCase{"UnsupportedUcs4Order", std::string("\0\0<\0e/\r2", 8), XML_E_BAD_ENCODING},
                      MalformedCase{"TooDeep", deeplyNested(2000), XML_E_LIMIT_EXCEEDED},
                      MalformedCase{"Doctype", "<!DOCTYPE a><a/>", XML_E_DTD_PROHIBITED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaxReaderTest, RefusesAnExternalEntityWithoutOpeningTheFile) {
  // Combines the run's random seed with the fixture's address, so repeated or parallel runs do not
  // share the directory.
  const auto dir = std::filesystem::temp_directory_path() / ("nx_sax_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::create_directories(dir);
  const auto secret = dir / "secret.txt";
  // Writes a marker that must never appear in any event, whatever the document asks for.
  std::ofstream(secret) << "TOPSECRET";
  const std::string url = "file://" + secret.string();
  // Points at the file in three ways: a general external entity used in content, an external DTD
  // subset, and a parameter entity referenced inside the internal subset.
  for (const std::string& doc : {"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>",
                                 "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>",
                                 "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>"}) {
    // Clears the events for each document, so each check sees only that document's parse.
    handler_.events.clear();
    EXPECT_EQ(parseBytes(*reader_.get(), doc), XML_E_DTD_PROHIBITED) << doc;
    EXPECT_THAT(handler_.events, Not(Contains(HasSubstr("TOPSECRET"))));
    // No element start is reported at all, so each DOCTYPE is refused before the root element.
    EXPECT_THAT(handler_.events, Not(Contains(HasSubstr("start {"))));
  }
  // Every check above is an EXPECT, so this cleanup still runs when one of them fails.
  std::filesystem::remove_all(dir);
}

TEST_F(SaxReaderTest, RefusesAnEntityExpansionBomb) {
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE bomb [<!ENTITY e0 \"lol\">";
  // Each of e1 to e10 refers ten times to the entity before it, so e10 would expand to 10^10
  // copies of the three letters of e0, which is 30,000,000,000 characters.
  for (int i = 1; i <= 10; ++i) {
    doc += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += "&e" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  doc += "]><bomb>&e10;</bomb>";
  EXPECT_EQ(parseBytes(*reader_.get(), doc), XML_E_DTD_PROHIBITED);
  EXPECT_THAT(handler_.events, Not(Contains(HasSubstr("text"))));
}

TEST_F(SaxReaderTest, AHandlerFailureStopsTheParseAndIsReturnedUnchanged) {
  // failOn matches by prefix, so the start line of b, which also carries its qualified name,
  // triggers the failure.
  handler_.failOn = "start {}b";
  handler_.failure = static_cast<HRESULT>(0x80041234u);
  // The handler's code comes back unchanged, and neither c nor any end event is recorded, so the
  // parse stops at the first failing callback.
  EXPECT_EQ(parseBytes(*reader_.get(), "<a><b/><c/></a>"), static_cast<HRESULT>(0x80041234u));
  EXPECT_THAT(handler_.events, ElementsAre("startDocument", "start {}a a", "start {}b b"));
}

// Hands the reader to a second handler at the start of <inner>, as the SOAP layer's text
// collectors do.
class HandingOverHandler : public RecordingHandler {
 public:
  // These are the reader to retarget and the handler that takes over; both must be set before the
  // parse.
  ISAXXMLReader* reader = nullptr;
  ISAXContentHandler* next = nullptr;
  HRESULT startElement(const char16_t* u, int un, const char16_t* l, int ln, const char16_t* q, int qn,
                       ISAXAttributes* a) override {
    RecordingHandler::startElement(u, un, l, ln, q, qn, a);
    // Switches only after recording, so the start of inner stays in this handler's events and
    // everything after it goes to next.
    if (nx::test::utf8(l, ln) == "inner") reader->putContentHandler(next);
    return S_OK;
  }
};

TEST_F(SaxReaderTest, AHandlerMayHandTheReaderToAnotherDuringItsCallback) {
  HandingOverHandler first;
  first.reader = reader_.get();
  first.next = &handler_;
  reader_->putContentHandler(&first);
  ASSERT_EQ(parseBytes(*reader_.get(), "<a><inner>x</inner></a>"), S_OK);
  // The events split exactly at the switch, and the text of inner is the first event the second
  // handler receives.
  EXPECT_THAT(first.events, ElementsAre("startDocument", "start {}a a", "start {}inner inner"));
  EXPECT_THAT(handler_.events, ElementsAre("text x", "end inner", "end a", "endDocument"));
  // Detaches whichever handler is current before first leaves scope.
  reader_->putContentHandler(nullptr);
}

// Gives its bytes `chunk` at a time, then fails with `failure` (S_OK: ends normally).
class ChunkedStream : public ISequentialStream {
 public:
  // Keeps its own bytes; chunk caps every read, and failure is returned once the bytes run out,
  // where S_OK instead means reads simply give zero bytes.
  ChunkedStream(std::string bytes, ULONG chunk, HRESULT failure) : bytes_(std::move(bytes)), chunk_(chunk), failure_(failure) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_ISequentialStream) {
      *object = static_cast<ISequentialStream*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // Copies the smallest of the caller's size, the chunk and what remains. For example, with 10
  // bytes left, a chunk of 4 and a size of 4096, one call gives 4.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    const std::size_t n = std::min<std::size_t>({size, chunk_, bytes_.size() - at_});
    if (n == 0 && failure_ != S_OK) return failure_;
    std::copy_n(bytes_.data() + at_, n, static_cast<char*>(buffer));
    at_ += n;
    *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  HRESULT failure_;
  // Read position into bytes_; it never passes bytes_.size(), because each read adds at most what
  // remains.
  std::size_t at_ = 0;
};

// Passes the stream as a VT_UNKNOWN variant without adding a reference, so the stream must outlive
// the call.
HRESULT parseSequential(ISAXXMLReader& reader, ISequentialStream& stream) {
  VARIANT input;
  VariantInit(&input);
  input.vt = VT_UNKNOWN;
  input.punkVal = &stream;
  return reader.parse(input);
}

TEST_F(SaxReaderTest, ReadsAStreamThatGivesOneByteAtATime) {
  // Reading one byte at a time splits the declaration, the multibyte attribute value and the
  // multibyte text across reads, so the reader must rejoin characters.
  ChunkedStream stream("<?xml version=\"1.0\" encoding=\"utf-8\"?><a x=\"\xC3\xA9\">\xF0\x9F\x98\x80 y</a>", 1, S_OK);
  ASSERT_EQ(parseSequential(*reader_.get(), stream), S_OK);
  EXPECT_THAT(handler_.events, ElementsAre("startDocument", "start {}a a [{}x x=\xC3\xA9]",
                                           "text \xF0\x9F\x98\x80 y", "end a", "endDocument"));
}

TEST_F(SaxReaderTest, AFailingStreamReadEndsTheParseWithTheStreamsCode) {
  // Gives four bytes per read and then fails; the parse must return the stream's own code rather
  // than an XML error.
  ChunkedStream stream("<a><b>partial", 4, static_cast<HRESULT>(0x80070026u));
  EXPECT_EQ(parseSequential(*reader_.get(), stream), static_cast<HRESULT>(0x80070026u));
}

TEST_F(SaxReaderTest, ReadsLongTextAcrossManyStreamChunks) {
  const std::string text(300000, 'x');
  // Sends 300000 characters followed by an entity reference; the handler merges the pieces, so the
  // test sees one text line even if the reader reports the text in several calls.
  ASSERT_EQ(parseBytes(*reader_.get(), "<a>" + text + "&amp;</a>"), S_OK);
  EXPECT_THAT(handler_.events, ElementsAre("startDocument", "start {}a a", "text " + text + "&", "end a",
                                           "endDocument"));
}

TEST_F(SaxReaderTest, ParsesTextGivenAsABstrWhateverItsDeclarationSays) {
  // A BSTR is already UTF-16, so the declared utf-8 is not used to decode it, and the element text
  // comes out as the same character.
  BSTR text = SysAllocString(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\u00E9</a>");
  VARIANT input;
  VariantInit(&input);
  input.vt = VT_BSTR;
  input.bstrVal = text;
  EXPECT_EQ(reader_->parse(input), S_OK);
  // Freed only after parse has returned, since the variant points at this string.
  SysFreeString(text);
  EXPECT_THAT(handler_.events, Contains("text \xC3\xA9"));
}

// Only stream and BSTR inputs are accepted: an integer variant is an invalid argument, parseURL is
// not implemented, and namespace processing reads as on and refuses to be turned off.
TEST_F(SaxReaderTest, RefusesInputsItCannotRead) {
  VARIANT input;
  VariantInit(&input);
  input.vt = VT_I4;
  EXPECT_EQ(reader_->parse(input), E_INVALIDARG);
  EXPECT_EQ(reader_->parseURL(u"http://127.0.0.1/x.xml"), E_NOTIMPL);
  // Starts false so the check proves that getFeature wrote the value.
  VARIANT_BOOL on = VARIANT_FALSE;
  EXPECT_EQ(reader_->getFeature(u"http://xml.org/sax/features/namespaces", &on), S_OK);
  EXPECT_EQ(on, VARIANT_TRUE);
  EXPECT_EQ(reader_->putFeature(u"http://xml.org/sax/features/namespaces", VARIANT_FALSE), E_INVALIDARG);
}

}  // namespace
