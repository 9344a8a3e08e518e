/*
 * Tests how CSoapFault parses SOAP fault documents read from memory streams. A parameterised suite
 * checks the code ParseFault returns and, on success, the fault code number, string and detail it
 * fills, and that a field set beforehand is cleared. Two plain tests check the description text
 * for known codes, and that a reader passed in is used and left with no content handler.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CSoapFault.h"
#include "SoapTestSupport.h"
#include "nxwin/errors.h"

namespace {

// Puts envelope, body and fault all under prefix, bound to the SOAP envelope namespace, and
// appends extraNamespaces inside the envelope's start tag.
std::string faultDocument(const std::string& fields, const std::string& prefix = "soap",
                          const std::string& extraNamespaces = "") {
  return "<?xml version=\"1.0\"?><" + prefix + ":Envelope xmlns:" + prefix +
         "=\"http://schemas.xmlsoap.org/soap/envelope/\"" + extraNamespaces + "><" + prefix + ":Body><" + prefix +
         ":Fault>" + fields + "</" + prefix + ":Fault></" + prefix + ":Body></" + prefix + ":Envelope>";
}

struct FaultCase {
  const char* name;
  std::string document;
  HRESULT code;
  DWORD faultCode;
  std::u16string faultString;
  std::u16string detail;
};

// This fixture only supplies COM for the thread.
class SoapFaultDocuments : public ::testing::TestWithParam<FaultCase> {
 protected:
  nx::test::ComThread com_;
};

TEST_P(SoapFaultDocuments, FillTheFaultRecord) {
  const FaultCase& c = GetParam();
  CSoapFault fault;
  // Set beforehand to prove that a successful parse clears the actor.
  fault.m_strFaultActor = u"left over";
  auto stream = nx::test::bytesStream(c.document);
  EXPECT_EQ(fault.ParseFault(stream.get()), c.code);
  // Failure cases check only the returned code, not the record's contents.
  if (c.code != S_OK) return;
  EXPECT_EQ(fault.m_soapErrCode, c.faultCode);
  EXPECT_EQ(fault.m_strFaultString, c.faultString);
  EXPECT_EQ(fault.m_strDetail, c.detail);
  EXPECT_EQ(fault.m_strFaultActor, u"");
}

// VersionMismatch, MustUnderstand, Client and Server map to 100, 200, 300 and 400, and a dotted
// subcode maps to 0. Leading whitespace in faultcode is skipped, and detail keeps its inner markup
// as written. An unknown element after a field is skipped, but a fault holding only an unknown
// element fails, as do a prefix bound elsewhere, no prefix, repeated fields, fields outside Fault,
// a Header before Body and a foreign envelope.
INSTANTIATE_TEST_SUITE_P(
    Faults, SoapFaultDocuments,
    ::testing::Values(
        FaultCase{"Server", faultDocument("<faultcode>soap:Server</faultcode><faultstring>Boom &amp; more</faultstring>"),
                  S_OK, 400, u"Boom & more", u""},
        FaultCase{"Client", faultDocument("<faultcode> \n soap:Client</faultcode>"), S_OK, 300, u"", u""},
        FaultCase{"VersionMismatch", faultDocument("<faultcode>e:VersionMismatch</faultcode>", "e"), S_OK, 100, u"", u""},
        FaultCase{"MustUnderstand", faultDocument("<faultcode>soap:MustUnderstand</faultcode>"), S_OK, 200, u"", u""},
        FaultCase{"UnknownCode", faultDocument("<faultcode>soap:Server.Database</faultcode>"), S_OK, 0, u"", u""},
        FaultCase{"DetailAsMarkup",
                  faultDocument("<faultcode>soap:Server</faultcode><detail><e:Why xmlns:e=\"urn:e\">a&lt;b</e:Why></detail>"),
                  S_OK, 400, u"", u"<e:Why xmlns:e=\"urn:e\">a&lt;b</e:Why>"},
        FaultCase{"UnknownElementAfterAField",
                  faultDocument("<faultcode>soap:Server</faultcode><extra><x/></extra><faultstring>s</faultstring>"),
                  S_OK, 400, u"s", u""},
        FaultCase{"UnboundPrefix", faultDocument("<faultcode>x:Server</faultcode>", "soap", " xmlns:x=\"urn:x\""), E_FAIL,
                  0, u"", u""},
        FaultCase{"NoPrefix", faultDocument("<faultcode>Server</faultcode>"), E_FAIL, 0, u"", u""},
        FaultCase{"SecondRecognizedCode", faultDocument("<faultcode>soap:Server</faultcode><faultcode>soap:Client</faultcode>"),
                  E_FAIL, 0, u"", u""},
        FaultCase{"SecondFaultString", faultDocument("<faultstring>a</faultstring><faultstring>b</faultstring>"), E_FAIL, 0,
                  u"", u""},
        FaultCase{"UnknownElementInFault", faultDocument("<other/>"), E_FAIL, 0, u"", u""},
        FaultCase{"FieldOutsideTheFault",
                  "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                  "<faultcode>soap:Server</faultcode></soap:Body></soap:Envelope>",
                  E_FAIL, 0, u"", u""},
        FaultCase{"HeaderThenBody",
                  "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/><soap:Body>"
                  "<soap:Fault><faultcode>soap:Server</faultcode></soap:Fault></soap:Body></soap:Envelope>",
                  E_FAIL, 0, u"", u""},
        FaultCase{"EnvelopeOfAnotherNamespace",
                  "<s:Envelope xmlns:s=\"urn:not-soap\"><s:Body><s:Fault/></s:Body></s:Envelope>", E_FAIL, 0, u"", u""},
        FaultCase{"HtmlPage", "<html><body>Internal Server Error</body></html>", E_FAIL, 0, u"", u""},
        FaultCase{"Malformed", "<soap:Envelope", XML_E_MALFORMED, 0, u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoapFault, DescribesTheKnownCodes) {
  CSoapFault fault;
  fault.m_soapErrCode = SOAP_E_SERVER;
  EXPECT_EQ(fault.GetFaultCodeDescription(), u"SOAP Server Application Faulted");
  fault.m_soapErrCode = SOAP_E_VERSION_MISMATCH;
  EXPECT_EQ(fault.GetFaultCodeDescription(), u"SOAP Version Mismatch Error");
  // SOAP_E_UNK has no description and gives an empty string.
  fault.m_soapErrCode = SOAP_E_UNK;
  EXPECT_EQ(fault.GetFaultCodeDescription(), u"");
}

TEST(SoapFault, UsesTheReaderItIsGivenAndLeavesItWithoutAHandler) {
  nx::test::ComThread com;
  nx::xml::registerSaxReaderClass();
  nx::com::ComPtr<ISAXXMLReader> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader30, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader, reader.putVoid()),
            S_OK);
  CSoapFault fault;
  auto stream = nx::test::bytesStream(faultDocument("<faultcode>soap:Client</faultcode>"));
  // Passes the reader explicitly, so ParseFault parses with this reader.
  EXPECT_EQ(fault.ParseFault(stream.get(), reader.get()), S_OK);
  EXPECT_EQ(fault.m_soapErrCode, 300u);
  // Seeded with a non-null value so the check proves that getContentHandler wrote null; the
  // pointer is never dereferenced.
  ISAXContentHandler* handler = reinterpret_cast<ISAXContentHandler*>(1);
  EXPECT_EQ(reader->getContentHandler(&handler), S_OK);
  EXPECT_EQ(handler, nullptr);
}

}  // namespace
