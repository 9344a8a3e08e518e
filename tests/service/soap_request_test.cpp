/*
 * Checks the bytes that the SOAP request writer produces for the ConfigCheckEx operation and for
 * hand-built maps, and the value writers those requests rely on. configCheckExRequest fills a
 * ConfigCheckExParams record, runs it through writeRequest with the handler from
 * configCheckExHandler and returns the body, which tests compare with literal text built on
 * kEnvelopeStart. Other tests drive AtlGenXMLValue through a CWriteStreamOnCString and stop a
 * handler with a sink that refuses writes. The last group builds SoapMap tables for a Draw
 * operation to show where the document, padded and RPC styles put namespaces. Each BSTR a test
 * allocates is freed only after the write that reads it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "SoapGenerators.h"
#include "SoapTestSupport.h"
#include "SoapValueWriters.h"
#include "nxwin/errors.h"

namespace {

using nx::test::writeRequest;
using registration::ConfigCheckExParams;

// Fixed envelope opening that every expected body in this file starts with; MatchesTheGoldenBytes
// also pins its length at 227, so any edit to it shows up there.
constexpr std::string_view kEnvelopeStart =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// Writes one request and returns its body; a failing HRESULT is flagged by EXPECT_EQ without
// stopping the test. The third record field stays null, and the caller keeps ownership of version
// and frees it after the call.
std::string configCheckExRequest(int affId, BSTR version) {
  auto handler = nx::test::configCheckExHandler();
  ConfigCheckExParams record{affId, version, nullptr};
  std::string body;
  EXPECT_EQ(writeRequest(handler, &record, body), S_OK);
  return body;
}

TEST(ConfigCheckExRequest, MatchesTheGoldenBytes) {
  BSTR version = SysAllocString(u"10.5");
  const std::string body = configCheckExRequest(12, version);
  SysFreeString(version);
  EXPECT_EQ(kEnvelopeStart.size(), 227u);
  // The whole request is compared byte for byte: no XML declaration, no whitespace between
  // elements, and iAffID comes before strZHQVersion.
  EXPECT_EQ(body,
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">"
            "<soap:Body><ConfigCheckEx xmlns=\"http://activation.norvex.com/registration/\">"
            "<iAffID>12</iAffID><strZHQVersion>10.5</strZHQVersion></ConfigCheckEx></soap:Body></soap:Envelope>");
}

// One version string and the exact strZHQVersion element it must produce. A length of -1 uses
// SysAllocString, which stops at the first NUL; any other length uses SysAllocStringLen, which is
// how EmbeddedNul keeps the b after its NUL.
struct VersionCase {
  const char* name;
  const char16_t* version;  // null: a null BSTR
  int length;               // -1: up to the terminator
  std::string element;
};

class ConfigCheckExVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ConfigCheckExVersion, IsWrittenEscapedAndAscii) {
  const VersionCase& c = GetParam();
  BSTR version = nullptr;
  if (c.version) {
    version = c.length < 0 ? SysAllocString(c.version) : SysAllocStringLen(c.version, static_cast<UINT>(c.length));
  }
  const std::string body = configCheckExRequest(7, version);
  SysFreeString(version);
  // Only the version element differs between cases, so the rest of the body is rebuilt around
  // c.element.
  const std::string expected = std::string(kEnvelopeStart) +
                               "<soap:Body><ConfigCheckEx xmlns=\"http://activation.norvex.com/registration/\">"
                               "<iAffID>7</iAffID>" +
                               c.element + "</ConfigCheckEx></soap:Body></soap:Envelope>";
  EXPECT_EQ(body, expected);
}

// Together the cases give the escaping rule: a null BSTR becomes xsi:nil and an empty one an empty
// element. &, < and > are escaped while quotes are not, and every code unit outside printable
// ASCII, including tab, CR, LF and 0x7F, becomes a hex character reference. A valid surrogate pair
// is joined into one reference (U+1F600 gives &#x01F600;), whereas lone surrogates are each
// written as they stand. The lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Versions, ConfigCheckExVersion,
    ::testing::Values(
        VersionCase{"Null", nullptr, -1, "<strZHQVersion xsi:nil=\"1\"/>"},
        VersionCase{"Empty", u"", -1, "<strZHQVersion></strZHQVersion>"},
        VersionCase{"MarkupAndQuotes", u"&<>\"'", -1, "<strZHQVersion>&amp;&lt;&gt;\"'</strZHQVersion>"},
        VersionCase{"Latin1", u"caf\u00E9", -1, "<strZHQVersion>caf&#x00E9;</strZHQVersion>"},
        VersionCase{"SurrogatePair", u"\U0001F600", -1, "<strZHQVersion>&#x01F600;</strZHQVersion>"},
        VersionCase{"LoneSurrogatesAndControls", u"\xD800x\xDC00\t\r\n\x7F", 7,
                    "<strZHQVersion>&#xD800;x&#xDC00;&#x0009;&#x000D;&#x000A;&#x007F;</strZHQVersion>"},
        VersionCase{"EmbeddedNul", u"a\0b", 3, "<strZHQVersion>a&#x0000;b</strZHQVersion>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The INT_MIN case, whose magnitude has no positive int, must come out in full as -2147483648.
// Only the iAffID element is searched for, and the whole body is printed when it is missing.
TEST(ConfigCheckExRequest, WritesTheAffiliateIdAsPlainDecimal) {
  for (const auto& [id, text] : std::vector<std::pair<int, std::string>>{
           {0, "0"}, {-12, "-12"}, {std::numeric_limits<int>::min(), "-2147483648"}, {2147483647, "2147483647"}}) {
    BSTR version = SysAllocString(u"1");
    const std::string body = configCheckExRequest(id, version);
    SysFreeString(version);
    EXPECT_NE(body.find("<iAffID>" + text + "</iAffID>"), std::string::npos) << body;
  }
}

// A sink that fails after `allowed` writes, as a string that can no longer grow.
class FailingStream : public IWriteStream {
 public:
  explicit FailingStream(int allowed) : allowed_(allowed) {}
  // allowed_ drops on every call, failed ones included, so -1 afterwards means exactly one call
  // failed and none followed. With allowed 3 the first three calls take it 3, 2, 1 to 0 and pass;
  // the fourth takes it to -1 and returns E_OUTOFMEMORY.
  HRESULT WriteStream(const char* bytes, int count, DWORD* written) override {
    if (allowed_-- <= 0) return E_OUTOFMEMORY;
    return inner_.WriteStream(bytes, count, written);
  }
  HRESULT FlushStream() override { return S_OK; }
  // Public so the test can read how many calls were made.
  int allowed_;
  // Receives the bytes of the calls that are let through.
  CWriteStreamOnCString inner_;
};

// For several cut-off points the handler must pass the sink's E_OUTOFMEMORY straight back and make
// no further write. Reset between rounds lets one handler be reused, with SetClientStruct given
// the record again each time; a null stream gives E_FAIL.
TEST(ConfigCheckExRequest, StopsAtTheFirstFailedWrite) {
  auto handler = nx::test::configCheckExHandler();
  ConfigCheckExParams record{12, nullptr, nullptr};
  for (int allowed : {0, 1, 3, 6}) {
    FailingStream stream(allowed);
    ASSERT_EQ(handler.SetClientStruct(&record, 0), S_OK);
    EXPECT_EQ(handler.GenerateResponse(&stream), E_OUTOFMEMORY) << allowed;
    EXPECT_EQ(stream.allowed_, -1) << "nothing is written after the failure";
    handler.Reset();
  }
  EXPECT_EQ(handler.GenerateResponse(nullptr), E_FAIL);
}

// A count of -1 writes up to the first NUL (two bytes of "xy\0z"), while an explicit count copies
// embedded NULs too, so m_str ends up nine bytes long. written reports the bytes taken by each
// call, and null input gives E_FAIL.
TEST(WriteStreamOnCString, AppendsCountedOrTerminatedBytes) {
  CWriteStreamOnCString stream;
  DWORD written = 0;
  EXPECT_EQ(stream.WriteStream("abc\0def", 7, &written), S_OK);
  EXPECT_EQ(written, 7u);
  EXPECT_EQ(stream.WriteStream("xy\0z", -1, &written), S_OK);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(stream.m_str, std::string("abc\0defxy", 9));
  EXPECT_EQ(stream.WriteStream(nullptr, 3, nullptr), E_FAIL);
}

// ---- Value writers --------------------------------------------------------------------------

template <class T>
std::string valueText(T value, int type) {
  // Writes one value of the given SOAPTYPE code and returns only its text, with no element around
  // it.
  CWriteStreamOnCString stream;
  EXPECT_EQ(AtlGenXMLValue(stream, &value, type), S_OK) << type;
  return stream.m_str;
}

// Integers are written in plain decimal at each type's extremes, and BOOLEAN writes false for a
// byte of 2. Doubles use the shortest text (100.0 gives 100), and 0.1f gives 0.1, which shows
// floats are formatted at float precision rather than widened to double. NaN, the infinities and
// negative zero have fixed spellings, hexBinary uses two uppercase digits per byte with leading
// zeros kept, and an unknown type code such as 99 is rejected with E_INVALIDARG.
TEST(SoapValueWriters, WriteEachTypeByItsRule) {
  EXPECT_EQ(valueText(true, SOAPTYPE_BOOLEAN), "true");
  EXPECT_EQ(valueText(static_cast<unsigned char>(2), SOAPTYPE_BOOLEAN), "false");
  EXPECT_EQ(valueText(std::int64_t{-9223372036854775807LL - 1}, SOAPTYPE_LONG), "-9223372036854775808");
  EXPECT_EQ(valueText(std::uint64_t{18446744073709551615ULL}, SOAPTYPE_UNSIGNEDLONG), "18446744073709551615");
  EXPECT_EQ(valueText(std::int16_t{-32768}, SOAPTYPE_SHORT), "-32768");
  EXPECT_EQ(valueText(std::int8_t{-5}, SOAPTYPE_BYTE), "-5");
  EXPECT_EQ(valueText(std::uint8_t{255}, SOAPTYPE_UNSIGNEDBYTE), "255");
  EXPECT_EQ(valueText(std::uint32_t{4294967295u}, SOAPTYPE_UNSIGNEDINT), "4294967295");
  EXPECT_EQ(valueText(2.5, SOAPTYPE_DOUBLE), "2.5");
  EXPECT_EQ(valueText(100.0, SOAPTYPE_DOUBLE), "100");
  EXPECT_EQ(valueText(0.1f, SOAPTYPE_FLOAT), "0.1");
  EXPECT_EQ(valueText(std::numeric_limits<double>::quiet_NaN(), SOAPTYPE_DOUBLE), "NaN");
  EXPECT_EQ(valueText(std::numeric_limits<double>::infinity(), SOAPTYPE_DECIMAL), "INF");
  EXPECT_EQ(valueText(-std::numeric_limits<float>::infinity(), SOAPTYPE_FLOAT), "-INF");
  EXPECT_EQ(valueText(-0.0, SOAPTYPE_DOUBLE), "-0");
  unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(valueText(ATLSOAP_BLOB{3, bytes}, SOAPTYPE_HEXBINARY), "00AB7F");
  CWriteStreamOnCString stream;
  int unused = 0;
  EXPECT_EQ(AtlGenXMLValue(stream, &unused, 99), E_INVALIDARG);
}

// Padding completes the last four-character group: one byte leaves two = signs, two bytes leave
// one, three leave none. Each 57 input bytes fill exactly 76 characters (57 / 3 × 4) followed by
// CRLF; 115 bytes of 0xFF give two full lines of '/' and a last group /w== with no break after it.
TEST(SoapValueWriters, Base64FillsTheLastGroupAndBreaksLinesAt76) {
  unsigned char one[] = {'M'};
  unsigned char two[] = {'M', 'a'};
  unsigned char three[] = {'M', 'a', 'n'};
  EXPECT_EQ(valueText(ATLSOAP_BLOB{1, one}, SOAPTYPE_BASE64BINARY), "TQ==");
  EXPECT_EQ(valueText(ATLSOAP_BLOB{2, two}, SOAPTYPE_BASE64BINARY), "TWE=");
  EXPECT_EQ(valueText(ATLSOAP_BLOB{3, three}, SOAPTYPE_BASE64BINARY), "TWFu");
  std::vector<unsigned char> long_(57 * 2 + 1, 0xFF);  // 57 bytes make one full line
  const std::string text = valueText(ATLSOAP_BLOB{static_cast<unsigned long>(long_.size()), long_.data()},
                                     SOAPTYPE_BASE64BINARY);
  EXPECT_EQ(text, std::string(76, '/') + "\r\n" + std::string(76, '/') + "\r\n" + "/w==");
}

// ---- Generators, headers, structures --------------------------------------------------------

struct Point {
  int x;
  BSTR label;
};
// Rows for Point, ended by an all-zero row; each gives AtlSoapHashStr of the name, its narrow and
// UTF-16 spellings, its length, a SOAPTYPE, flags and the field's offset. label is nullable, so a
// null BSTR is written as xsi:nil.
const SoapMapEntry kPointEntries[] = {
    {AtlSoapHashStr(std::u16string_view(u"x")), "x", u"x", 1, SOAPTYPE_INT, 0, offsetof(Point, x), nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
    {AtlSoapHashStr(std::u16string_view(u"label")), "label", u"label", 5, SOAPTYPE_STRING, SOAPFLAG_NULLABLE, offsetof(Point, label), nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0}};
// Struct map for Point, reached from Shape's where row through its chain pointer.
const SoapMap kPointMap = {AtlSoapHashStr(std::u16string_view(u"Point")), "Point", 5, u"Point", 5, SOAPMAP_STRUCT, kPointEntries, sizeof(Point), 2, -1, 0, 0, "urn:t", u"urn:t", 5};

// Record for Draw; onlyOut is flagged SOAPFLAG_OUT only, and none of the expected requests contain
// it.
struct Shape {
  Point where;
  BSTR name;
  int onlyOut;
};

// Header values; Quiet carries SOAPFLAG_NOMARSHAL and never appears in the output, while Session
// is written with soap:mustUnderstand="1".
struct Headers {
  BSTR session;
  int quiet;
};

const SoapMapEntry kHeaderEntries[] = {
    {AtlSoapHashStr(std::u16string_view(u"Session")), "Session", u"Session", 7, SOAPTYPE_STRING, SOAPFLAG_IN | SOAPFLAG_MUSTUNDERSTAND, offsetof(Headers, session), nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
    {AtlSoapHashStr(std::u16string_view(u"Quiet")), "Quiet", u"Quiet", 5, SOAPTYPE_INT, SOAPFLAG_IN | SOAPFLAG_NOMARSHAL, offsetof(Headers, quiet), nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0}};

// Builds all four rows for the given style and returns one by value, so nothing points into the
// local array after the call; index 3 is the terminator. The name row has its own namespace,
// urn:other, which the writer emits under the snp prefix.
SoapMapEntry shapeEntries(DWORD style, int which) {
  const SoapMapEntry entries[] = {
      {AtlSoapHashStr(std::u16string_view(u"where")), "where", u"where", 5, SOAPTYPE_UNK, style | SOAPFLAG_IN, offsetof(Shape, where), nullptr, &kPointMap, -1, 0, nullptr, nullptr, 0},
      {AtlSoapHashStr(std::u16string_view(u"name")), "name", u"name", 4, SOAPTYPE_STRING, style | SOAPFLAG_IN | SOAPFLAG_NULLABLE, offsetof(Shape, name), nullptr, nullptr, -1, AtlSoapHashStr(std::u16string_view(u"urn:other")), "urn:other", u"urn:other", 9},
      {AtlSoapHashStr(std::u16string_view(u"onlyOut")), "onlyOut", u"onlyOut", 7, SOAPTYPE_INT, style | SOAPFLAG_OUT, offsetof(Shape, onlyOut), nullptr, nullptr, -1, 0, nullptr, nullptr, 0},
      {0, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, 0, nullptr, nullptr, 0}};
  return entries[which];
}

// One operation "Draw" in `style`, with the header set above.
struct StyledOperation {
  // map and headerMap hold pointers to this object's own entries, and functions and headers point
  // at map and headerMap, so an instance must not be copied or moved once built. entries is
  // declared before map and so is filled first.
  explicit StyledOperation(DWORD style)
      : entries{shapeEntries(style, 0), shapeEntries(style, 1), shapeEntries(style, 2), shapeEntries(style, 3)},
        map{AtlSoapHashStr(std::u16string_view(u"Draw")), "Draw", 4, u"DrawResponse", 12, SOAPMAP_FUNC, entries, sizeof(Shape), 1, -1, style, 0, "urn:t", u"urn:t", 5},
        headerMap{AtlSoapHashStr(std::u16string_view(u"Draw")), "Draw", 4, u"DrawResponse", 12, SOAPMAP_HEADER, kHeaderEntries, sizeof(Headers), 0, -1, style, 0, "urn:h", u"urn:h", 5} {}
  SoapMapEntry entries[4];
  SoapMap map;
  SoapMap headerMap;
  // Null-terminated lists, the form TestRootHandler takes.
  const SoapMap* functions[2] = {&map, nullptr};
  const SoapMap* headers[2] = {&headerMap, nullptr};
};

// Expected text after kEnvelopeStart for one style.
struct StyleCase {
  const char* name;
  DWORD style;
  std::string afterEnvelope;
};

class GeneratorStyles : public ::testing::TestWithParam<StyleCase> {};

// The header and record BSTRs are freed only after the body is written, because the maps read them
// through field offsets while writing.
TEST_P(GeneratorStyles, WriteHeadersBodyOperationAndEntriesByStyle) {
  StyledOperation operation(GetParam().style);
  Headers headerValues{SysAllocString(u"s&1"), 5};
  nx::test::TestRootHandler handler(operation.functions, operation.headers, &headerValues);
  Shape shape{{3, nullptr}, SysAllocString(u"sq"), 9};
  std::string body;
  ASSERT_EQ(writeRequest(handler, &shape, body), S_OK);
  SysFreeString(headerValues.session);
  SysFreeString(shape.name);
  EXPECT_EQ(body, std::string(kEnvelopeStart) + GetParam().afterEnvelope);
}

// Wrapped puts the operation element Draw in urn:t around the entries and declares urn:h once on
// soap:Header. Documents (PAD) drops that wrapper and repeats the default namespace on each
// top-level element and header entry. RpcEncoded adds soap:encodingStyle, prefixes the operation
// element with snp and gives the headers no namespace. In every style the nested Point takes its
// parent's namespace, its null label is nil and s&1 is escaped.
INSTANTIATE_TEST_SUITE_P(
    Styles, GeneratorStyles,
    ::testing::Values(
        StyleCase{"Wrapped", SOAPFLAG_DOCUMENT | SOAPFLAG_LITERAL | SOAPFLAG_PID,
                  "<soap:Header xmlns=\"urn:h\"><Session soap:mustUnderstand=\"1\">s&amp;1</Session></soap:Header>"
                  "<soap:Body><Draw xmlns=\"urn:t\"><where><x>3</x><label xsi:nil=\"1\"/></where>"
                  "<snp:name xmlns:snp=\"urn:other\">sq</snp:name></Draw></soap:Body></soap:Envelope>"},
        StyleCase{"Documents", SOAPFLAG_DOCUMENT | SOAPFLAG_LITERAL | SOAPFLAG_PAD,
                  "<soap:Header xmlns=\"urn:h\"><Session soap:mustUnderstand=\"1\" xmlns=\"urn:h\">s&amp;1</Session>"
                  "</soap:Header>"
                  "<soap:Body><where xmlns=\"urn:t\"><x>3</x><label xsi:nil=\"1\"/></where>"
                  "<snp:name xmlns:snp=\"urn:other\" xmlns=\"urn:t\">sq</snp:name></soap:Body></soap:Envelope>"},
        StyleCase{"RpcEncoded", SOAPFLAG_RPC | SOAPFLAG_ENCODED,
                  "<soap:Header><Session soap:mustUnderstand=\"1\">s&amp;1</Session></soap:Header>"
                  "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                  "<snp:Draw xmlns:snp=\"urn:t\"><where><x>3</x><label xsi:nil=\"1\"/></where>"
                  "<snp:name xmlns:snp=\"urn:other\">sq</snp:name></snp:Draw></soap:Body></soap:Envelope>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins fixed hash values for names the reader matches; a narrow and a UTF-16 spelling of the same
// ASCII text hash alike, and the empty string hashes to 0.
TEST(SoapNameHash, FollowsTheTimesThirtyThreeRule) {
  EXPECT_EQ(AtlSoapHashStr(std::u16string_view(u"Envelope")), 0xDBE6009Eu);
  EXPECT_EQ(AtlSoapHashStr(std::u16string_view(u"Header")), 0xAF4DFFC9u);
  EXPECT_EQ(AtlSoapHashStr(std::u16string_view(u"Body")), 0x26168Eu);
  EXPECT_EQ(AtlSoapHashStr(std::u16string_view(u"http://schemas.xmlsoap.org/soap/envelope/")), 0x5D3574E2u);
  EXPECT_EQ(AtlSoapHashStr(std::string_view("Body")), 0x26168Eu);
  EXPECT_EQ(AtlSoapHashStr(std::u16string_view(u"")), 0u);
}

}  // namespace
