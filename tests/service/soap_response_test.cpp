/*
 * Feeds hand-written SOAP responses to readResponse and checks what lands in the record and which
 * HRESULT comes back. envelope and wrapped build the text around a body, and the
 * ConfigCheckExResponse fixture reads the ConfigCheckEx result into a string and frees it. Its
 * parameterised cases map each malformed or unusual document to the code the reader must give. A
 * second part builds SoapMap tables for a Measure operation to test typed, required, nullable and
 * enumerated fields, releasing what was read with CleanupParams. Every reader call runs while a
 * ComThread object is alive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "SoapTestSupport.h"
#include "nxwin/errors.h"

namespace {

using nx::test::readResponse;
using nx::test::text;
using registration::ConfigCheckExParams;

constexpr std::string_view kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";

// Wraps header and body in a SOAP 1.1 envelope with an XML declaration; header is inserted
// verbatim, so an empty string means no soap:Header element.
std::string envelope(const std::string& header, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"" + std::string(kSoapNs) +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + header + "<soap:Body>" + body +
         "</soap:Body></soap:Envelope>";
}

// Puts inside into the response wrapper in the registration namespace; the wrapper name can be
// swapped, and AnotherWrapperName shows the reader accepts any name there.
std::string wrapped(const std::string& inside, const std::string& wrapper = "ConfigCheckExResponse") {
  return "<" + wrapper + " xmlns=\"http://activation.norvex.com/registration/\">" + inside + "</" + wrapper + ">";
}

class ConfigCheckExResponse : public ::testing::Test {
 protected:
  // Reads `response`; the result text (when any) lands in result_.
  HRESULT read(const std::string& response) {
    // A fresh record per read, so each read starts with a null result.
    ConfigCheckExParams record{0, nullptr, nullptr};
    const HRESULT hr = readResponse(handler_, &record, response);
    // Whether a result was stored at all is captured before the BSTR is freed: an empty element
    // still gives a non-null result (EmptyResult), while nil or a missing element leaves it null.
    hasResult_ = record.ConfigCheckExResult != nullptr;
    result_ = text(record.ConfigCheckExResult);
    SysFreeString(record.ConfigCheckExResult);
    return hr;
  }

  // Declared before handler_, so it is constructed first and destroyed last.
  nx::test::ComThread com_;
  nx::test::TestRootHandler handler_ = nx::test::configCheckExHandler();
  bool hasResult_ = false;
  std::u16string result_;
};

// The result element may carry the configuration document either as escaped text or as child
// elements, and both must give the same string. In the child form the reader writes the markup out
// again with double-quoted attributes and &, <, > and " re-escaped, and the UTF-8 bytes for é come
// back as U+00E9.
TEST_F(ConfigCheckExResponse, DocumentAsEscapedTextAndAsChildMarkupGiveTheSameText) {
  const std::u16string expected =
      u"<ConfigurationSettings a=\"x &amp; &quot;y&quot;\"><Site name=\"us\">R&amp;D &lt;1&gt; \u00E9</Site>"
      u"</ConfigurationSettings>";
  ASSERT_EQ(read(envelope("", wrapped("<ConfigCheckExResult>&lt;ConfigurationSettings a=\"x &amp;amp; "
                                      "&amp;quot;y&amp;quot;\"&gt;&lt;Site name=\"us\"&gt;R&amp;amp;D &amp;lt;1&amp;gt; "
                                      "\xC3\xA9&lt;/Site&gt;&lt;/ConfigurationSettings&gt;</ConfigCheckExResult>"))),
            S_OK);
  EXPECT_EQ(result_, expected);
  ASSERT_EQ(read(envelope("", wrapped("<ConfigCheckExResult><ConfigurationSettings a='x &amp; \"y\"'>"
                                      "<Site name=\"us\">R&amp;D &lt;1&gt; \xC3\xA9</Site></ConfigurationSettings>"
                                      "</ConfigCheckExResult>"))),
            S_OK);
  EXPECT_EQ(result_, expected);
}

// Namespace declarations on child markup are copied through unchanged, and the empty element Site
// is written with an explicit end tag.
TEST_F(ConfigCheckExResponse, ChildMarkupKeepsItsNamespaceDeclarations) {
  ASSERT_EQ(read(envelope("", wrapped("<ConfigCheckExResult><c:Doc xmlns:c=\"urn:c\" xmlns=\"urn:d\"><Site/></c:Doc>"
                                      "</ConfigCheckExResult>"))),
            S_OK);
  EXPECT_EQ(result_, u"<c:Doc xmlns:c=\"urn:c\" xmlns=\"urn:d\"><Site></Site></c:Doc>");
}

// Whitespace around the text is kept and a CDATA section adds its raw content, so <a/> arrives as
// text.
TEST_F(ConfigCheckExResponse, TextIsKeptExactlyWithoutTrimming) {
  ASSERT_EQ(read(envelope("", wrapped("<ConfigCheckExResult>\n  <![CDATA[<a/>]]> \t</ConfigCheckExResult>"))), S_OK);
  EXPECT_EQ(result_, u"\n  <a/> \t");
}

// hasResult and result are compared only when code is S_OK.
struct ResponseCase {
  const char* name;
  std::string response;
  HRESULT code;
  bool hasResult;
  std::u16string result;
};

class ConfigCheckExResponseCases : public ConfigCheckExResponse, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(ConfigCheckExResponseCases, AreReadAsTheLayerDefines) {
  const ResponseCase& c = GetParam();
  EXPECT_EQ(read(c.response), c.code);
  if (c.code == S_OK) {
    EXPECT_EQ(hasResult_, c.hasResult);
    EXPECT_EQ(result_, c.result);
  }
}

// A result element whose text is doc, reused by most cases.
const std::string kResult = "<ConfigCheckExResult>doc</ConfigCheckExResult>";

// The result is optional (missing gives S_OK with no result) but may not repeat; nil counts only
// for true or 1, must be a boolean spelling and must have no children. Any element other than the
// result, including the in-only iAffID, is rejected. Unlisted headers are skipped unless the
// envelope namespace's mustUnderstand is 1, and TRUE is not a boolean. A fault, a wrong envelope
// namespace or misplaced elements give E_FAIL, while non-XML text fails in the parser: a DOCTYPE
// gives XML_E_DTD_PROHIBITED, plain text XML_E_MISSING_ROOT, cut-off input XML_E_MALFORMED.
INSTANTIATE_TEST_SUITE_P(
    Responses, ConfigCheckExResponseCases,
    ::testing::Values(
        ResponseCase{"Plain", envelope("", wrapped(kResult)), S_OK, true, u"doc"},
        ResponseCase{"AnotherWrapperName", envelope("", wrapped(kResult, "Whatever")), S_OK, true, u"doc"},
        ResponseCase{"EmptyResult", envelope("", wrapped("<ConfigCheckExResult/>")), S_OK, true, u""},
        ResponseCase{"NilResult", envelope("", wrapped("<ConfigCheckExResult xsi:nil=\"true\"/>")), S_OK, false, u""},
        ResponseCase{"NilNotTrue", envelope("", wrapped("<ConfigCheckExResult xsi:nil=\"false\">d</ConfigCheckExResult>")),
                     S_OK, true, u"d"},
        ResponseCase{"NilNotABoolean", envelope("", wrapped("<ConfigCheckExResult xsi:nil=\"yes\"/>")), E_FAIL, false, u""},
        ResponseCase{"NilWithChild", envelope("", wrapped("<ConfigCheckExResult xsi:nil=\"1\"><a/></ConfigCheckExResult>")),
                     E_FAIL, false, u""},
        ResponseCase{"MissingResult", envelope("", wrapped("")), S_OK, false, u""},
        ResponseCase{"EmptyBody", envelope("", ""), S_OK, false, u""},
        ResponseCase{"DuplicatedResult", envelope("", wrapped(kResult + kResult)), E_FAIL, false, u""},
        ResponseCase{"UnexpectedElement", envelope("", wrapped("<Other>1</Other>" + kResult)), E_FAIL, false, u""},
        ResponseCase{"InElementEchoed", envelope("", wrapped("<iAffID>12</iAffID>" + kResult)), E_FAIL, false, u""},
        ResponseCase{"UnlistedHeaderIsSkipped",
                     envelope("<soap:Header><h:Trace xmlns:h=\"urn:h\"><h:Id>1</h:Id></h:Trace></soap:Header>",
                              wrapped(kResult)),
                     S_OK, true, u"doc"},
        ResponseCase{"UnlistedHeaderNotUnderstood",
                     envelope("<soap:Header><h:Trace xmlns:h=\"urn:h\" soap:mustUnderstand=\"0\"/></soap:Header>",
                              wrapped(kResult)),
                     S_OK, true, u"doc"},
        ResponseCase{"UnlistedHeaderMustBeUnderstood",
                     envelope("<soap:Header><h:Trace xmlns:h=\"urn:h\" soap:mustUnderstand=\"1\"/></soap:Header>",
                              wrapped(kResult)),
                     E_FAIL, false, u""},
        ResponseCase{"MustUnderstandNotABoolean",
                     envelope("<soap:Header><h:Trace xmlns:h=\"urn:h\" soap:mustUnderstand=\"TRUE\"/></soap:Header>",
                              wrapped(kResult)),
                     E_FAIL, false, u""},
        ResponseCase{"MustUnderstandOfAnotherNamespace",
                     envelope("<soap:Header><h:Trace xmlns:h=\"urn:h\" h:mustUnderstand=\"1\"/></soap:Header>",
                              wrapped(kResult)),
                     S_OK, true, u"doc"},
        ResponseCase{"FaultInAnOkBody",
                     envelope("", "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>x</faultstring></soap:Fault>"),
                     E_FAIL, false, u""},
        ResponseCase{"BodyBeforeEnvelope", "<soap:Body xmlns:soap=\"" + std::string(kSoapNs) + "\"/>", E_FAIL, false, u""},
        ResponseCase{"EnvelopeOfAnotherNamespace",
                     "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body/></soap:Envelope>",
                     E_FAIL, false, u""},
        ResponseCase{"HeaderAfterBody",
                     "<soap:Envelope xmlns:soap=\"" + std::string(kSoapNs) +
                         "\"><soap:Body></soap:Body><soap:Header/></soap:Envelope>",
                     E_FAIL, false, u""},
        ResponseCase{"WellFormedHtml", "<html><body>Not Found</body></html>", E_FAIL, false, u""},
        ResponseCase{"HtmlPage", "<!DOCTYPE html><html><body>Not Found<br></body></html>", XML_E_DTD_PROHIBITED,
                     false, u""},
        ResponseCase{"PlainText", "Not Found", XML_E_MISSING_ROOT, false, u""},
        ResponseCase{"ResultAfterTheBody",
                     "<soap:Envelope xmlns:soap=\"" + std::string(kSoapNs) + "\"><soap:Body>" + wrapped("") +
                         "</soap:Body>" + kResult + "</soap:Envelope>",
                     E_FAIL, false, u""},
        ResponseCase{"ResultDeeperInside", envelope("", wrapped("<x:Inner xmlns:x=\"urn:x\">" + kResult + "</x:Inner>")),
                     E_FAIL, false, u""},
        ResponseCase{"Truncated", envelope("", wrapped(kResult)).substr(0, 300), XML_E_MALFORMED, false, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Values other than strings, required entries, structures, enumerations -----------------

enum class Colour : int { Red = 1, Green = 7 };

// Record for Measure; its fields are found by offsetof, and colour is stored as an int through
// kColourMap.
struct Reading {
  int count;
  bool ok;
  double ratio;
  std::uint8_t level;
  Colour colour;
  BSTR note;
  ATLSOAP_BLOB data;
};

// Flags shared by every Reading row; the map itself takes the same style without SOAPFLAG_OUT.
constexpr DWORD kOut = SOAPFLAG_DOCUMENT | SOAPFLAG_LITERAL | SOAPFLAG_PID | SOAPFLAG_OUT;

// In enumerator rows the slot that holds a SOAPTYPE in field rows holds the enumerator's value, 1
// for Red and 7 for Green, matching Colour, so reading Green stores 7.
const SoapMapEntry kColourEntries[] = {
    {AtlSoapHashStr(std::u16string_view(u"Red")), "Red", u"Red", 3, 1, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
    {AtlSoapHashStr(std::u16string_view(u"Green")), "Green", u"Green", 5, 7, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0}};
// Enum map whose size is sizeof(int), the underlying type of Colour.
const SoapMap kColourMap = {AtlSoapHashStr(std::u16string_view(u"Colour")), "Colour", 6, u"Colour", 6, SOAPMAP_ENUM, kColourEntries, sizeof(int), 0, -1, 0, 0, nullptr, nullptr, 0};

// Builds one Reading row from a string literal: the length is sizeof(name) - 1 to drop the
// terminator, so only literals work, and u##name gives the UTF-16 spelling.
#define NX_ENTRY(name, type, flags, field, chain)                                                           \
  {AtlSoapHashStr(std::u16string_view(u##name)), name, u##name, static_cast<int>(sizeof(name) - 1), type, flags, \
   offsetof(Reading, field), nullptr, chain, -1, 0, nullptr, nullptr, 0}

// Rows without SOAPFLAG_NULLABLE (count, colour, note) are required; the TypedResponse cases show
// that lacking any of them fails.
const SoapMapEntry kReadingEntries[] = {
    NX_ENTRY("count", SOAPTYPE_INT, kOut, count, nullptr),
    NX_ENTRY("ok", SOAPTYPE_BOOLEAN, kOut | SOAPFLAG_NULLABLE, ok, nullptr),
    NX_ENTRY("ratio", SOAPTYPE_DOUBLE, kOut | SOAPFLAG_NULLABLE, ratio, nullptr),
    NX_ENTRY("level", SOAPTYPE_UNSIGNEDBYTE, kOut | SOAPFLAG_NULLABLE, level, nullptr),
    NX_ENTRY("colour", SOAPTYPE_UNK, kOut, colour, &kColourMap),
    NX_ENTRY("note", SOAPTYPE_STRING, kOut, note, nullptr),
    NX_ENTRY("data", SOAPTYPE_BASE64BINARY, kOut | SOAPFLAG_NULLABLE, data, nullptr),
    {0, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0}};
#undef NX_ENTRY

const SoapMap kReadingMap = {AtlSoapHashStr(std::u16string_view(u"Measure")), "Measure", 7, u"MeasureResponse", 15, SOAPMAP_FUNC, kReadingEntries, sizeof(Reading), 1, -1, kOut & ~SOAPFLAG_OUT, 0, "urn:m", u"urn:m", 5};
const SoapMapEntry kNoEntries[] = {{0, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0}};
// Header map with only the terminator row, so Measure lists no headers.
const SoapMap kNoHeaders = {0, "Measure", 7, u"MeasureResponse", 15, SOAPMAP_HEADER, kNoEntries, 0, 0, -1, 0, 0, "urn:m", u"urn:m", 5};
const SoapMap* const kReadingFunctions[] = {&kReadingMap, nullptr};
const SoapMap* const kReadingHeaders[] = {&kNoHeaders, nullptr};

// inside is the content placed in MeasureResponse; code is the HRESULT readResponse must return.
struct ValueCase {
  const char* name;
  std::string inside;
  HRESULT code;
};

class TypedResponse : public ::testing::TestWithParam<ValueCase> {
 protected:
  nx::test::ComThread com_;
};

// The base64 text contains CRLF, which the reader skips, so TW\r\nFu decodes to the three bytes of
// Man. After CleanupParams with SOAPFLAG_OUT the BSTR and blob pointers are null again.
TEST(TypedResponseValues, AreReadIntoTheirFields) {
  nx::test::ComThread com;
  nx::test::TestRootHandler handler(kReadingFunctions, kReadingHeaders);
  Reading r{};
  ASSERT_EQ(readResponse(handler, &r,
                         envelope("", "<MeasureResponse xmlns=\"urn:m\"><count>-2147483648</count><ok>true</ok>"
                                      "<ratio>-1.5e3</ratio><level>255</level><colour>Green</colour>"
                                      "<note>n</note><data>TW\r\nFu</data></MeasureResponse>")),
            S_OK);
  // Spelled as -2147483647 - 1 because the literal 2147483648 does not fit in int.
  EXPECT_EQ(r.count, -2147483647 - 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.ratio, -1500.0);
  EXPECT_EQ(r.level, 255);
  EXPECT_EQ(r.colour, Colour::Green);
  EXPECT_EQ(text(r.note), u"n");
  ASSERT_EQ(r.data.size, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data.data), 3), "Man");
  CSoapRootHandler::CleanupParams(&kReadingMap, &r, SOAPFLAG_OUT);
  EXPECT_EQ(r.note, nullptr);
  EXPECT_EQ(r.data.data, nullptr);
}

// r is zero-filled, so fields the reader never reached are still null or zero when CleanupParams
// runs, which it does on the failing cases too.
TEST_P(TypedResponse, FailsOrPassesAsTheRulesSay) {
  nx::test::TestRootHandler handler(kReadingFunctions, kReadingHeaders);
  Reading r{};
  EXPECT_EQ(readResponse(handler, &r, envelope("", "<MeasureResponse xmlns=\"urn:m\">" + GetParam().inside +
                                                       "</MeasureResponse>")),
            GetParam().code);
  CSoapRootHandler::CleanupParams(&kReadingMap, &r, SOAPFLAG_OUT);
}

// The three required entries; an empty note element meets the string requirement.
const std::string kRequired = "<count>1</count><colour>Red</colour><note/>";

// Nil is allowed only on nullable entries; an int must be in range, decimal, and plain text
// without a child element; 256 overflows the unsigned byte; yes is not a boolean; an enumerator
// name must be listed; and an = sign inside base64 breaks it.
INSTANTIATE_TEST_SUITE_P(
    Values, TypedResponse,
    ::testing::Values(ValueCase{"RequiredOnly", kRequired, S_OK},
                      ValueCase{"MissingRequiredInt", "<colour>Red</colour><note/>", E_FAIL},
                      ValueCase{"MissingRequiredString", "<count>1</count><colour>Red</colour>", E_FAIL},
                      ValueCase{"NilOnANonNullableEntry", "<count xsi:nil=\"1\"/><colour>Red</colour><note/>", E_FAIL},
                      ValueCase{"NilOnANullableNumber", kRequired + "<ratio xsi:nil=\"true\"/>", S_OK},
                      ValueCase{"IntOutOfRange", "<count>2147483648</count><colour>Red</colour><note/>", E_FAIL},
                      ValueCase{"IntNotDecimal", "<count>0x10</count><colour>Red</colour><note/>", E_FAIL},
                      ValueCase{"IntWithoutText", "<count></count><colour>Red</colour><note/>", E_FAIL},
                      ValueCase{"IntWithAChild", "<count><b/>1</count><colour>Red</colour><note/>", E_FAIL},
                      ValueCase{"ByteOutOfRange", kRequired + "<level>256</level>", E_FAIL},
                      ValueCase{"BooleanNotOneOfFour", kRequired + "<ok>yes</ok>", E_FAIL},
                      ValueCase{"UnknownEnumerator", "<count>1</count><colour>Blue</colour><note/>", E_FAIL},
                      ValueCase{"BrokenBase64", kRequired + "<data>T=Q=</data>", E_FAIL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
