// The ConfigCheckEx call end to end inside the process: the client, its WinInet transport
// and the wrapper against scripted loopback HTTP servers named as the machine's service
// origin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "ConfigCheck.h"
#include "CregistrationT.h"
#include "LogCapture.h"
#include "SoapTestSupport.h"
#include "TempMachine.h"
#include "nxwin/net_machine.h"
#include "nxwin/text.h"

namespace {

using nx::test::RawServer;
using nx::test::Record;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// SOAP envelope namespace shared by both response builders below.
constexpr std::string_view kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";

// Wraps inside in a complete response envelope whose response element declares a default
// namespace, so the result elements placed inside it inherit that namespace.
std::string soapResponse(const std::string& inside) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + std::string(kSoapNs) +
         "\"><soap:Body><ConfigCheckExResponse xmlns=\"http://activation.norvex.com/registration/\">" + inside +
         "</ConfigCheckExResponse></soap:Body></soap:Envelope>";
}

// Builds a fault envelope with the given faultcode text; the tests pass either the bound soap:
// prefix or an unbound one.
std::string faultBody(const std::string& code) {
  return "<soap:Envelope xmlns:soap=\"" + std::string(kSoapNs) + "\"><soap:Body><soap:Fault><faultcode>" + code +
         "</faultcode><faultstring>Server was unable to process request.</faultstring></soap:Fault></soap:Body>"
         "</soap:Envelope>";
}

// Builds a full HTTP/1.1 answer whose Content-Length is computed from body and which closes the
// connection after the body.
std::string httpAnswer(int status, const std::string& reason, const std::string& type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Answers every request with `answer`.
RawServer::Script answering(std::string answer) {
  // Captures the answer by value, so the script keeps its own copy for every connection; it reads
  // the request before writing the answer.
  return [answer](int socket, RawServer& server) {
    server.readRequest(socket);
    RawServer::write(socket, answer);
  };
}

class ConfigCheckClientTest : public nx::test::MachineTest {
 protected:
  // Points the machine at a plain-HTTP loopback service on `port`.
  void useService(int port) {
    // The wrapper is given no URL, so the origin must be written into the test machine's
    // configuration before the call.
    ASSERT_TRUE(nx::net::writeServiceOrigin(machine_.root(), {u"http", u"127.0.0.1", static_cast<INTERNET_PORT>(port)}));
  }

  // Created after the machine fixture base and destroyed before it.
  nx::test::ComThread com_;
};

// Fills in the wrapper's fixed function and module names; severity and line are compared exactly,
// so moving a log call in the wrapper changes these expectations.
Record rec(DWORD severity, DWORD line, const std::u16string& text) {
  return Record{severity, line, u"CNxRegistrationWSwrapper::ConfigCheckEx", u"NxRegistrationWSwrapper", text};
}

TEST_F(ConfigCheckClientTest, FetchesTheDocumentWithTheRequestLineHeadersAndBody) {
  RawServer server(answering(httpAnswer(
      200, "OK", "text/xml; charset=utf-8",
      soapResponse("<ConfigCheckExResult>&lt;ConfigurationSettings/&gt;</ConfigCheckExResult>"))));
  useService(server.port());
  nx::test::LogCapture log;

  // Both arguments must appear in the request body as iAffID and strZHQVersion, as the last check
  // shows; the result text arrives entity-escaped and comes back unescaped.
  const OpTextResult result = CNxRegistrationWSwrapper::ConfigCheckEx(12, u"10.5");

  EXPECT_TRUE(result.succeeded);
  EXPECT_EQ(result.text, u"<ConfigurationSettings/>");
  EXPECT_EQ(result.errorCode, 0u);
  // Expects exactly two records: one before sending and one carrying the call's result, which is 0
  // here.
  EXPECT_THAT(log.records(),
              ElementsAre(rec(1, 31, u"Invoking secure method with CSoapWininet client ConfigCheckEx"),
                          rec(3, 35, u"ConfigCheckEx: hResult0 bResult :0")));
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  // The request goes out as HTTP/1.0 to a path that includes the query, although the service was
  // given only as scheme, host and port.
  EXPECT_THAT(request, StartsWith("POST /activationwizard/registration.asmx?WSDL HTTP/1.0\r\n"));
  const std::size_t action = request.find("SOAPAction: \"http://activation.norvex.com/registration/ConfigCheckEx\"\r\n");
  const std::size_t type = request.find("Content-Type: text/xml; charset=utf-8\r\n");
  EXPECT_NE(action, std::string::npos);
  EXPECT_NE(type, std::string::npos);
  // SOAPAction must come before Content-Type among the headers.
  EXPECT_LT(action, type);
  EXPECT_THAT(request, HasSubstr("Accept: text/*\r\n"));
  // The blank line is followed directly by the envelope, so the body carries no XML declaration.
  EXPECT_THAT(request, HasSubstr("\r\n\r\n<soap:Envelope "));
  EXPECT_THAT(request, HasSubstr("<iAffID>12</iAffID><strZHQVersion>10.5</strZHQVersion>"));
}

// Holds the raw HTTP answer, the error code the wrapper must return, and the log records expected
// after the first one.
struct WrapperCase {
  const char* name;
  std::string answer;
  DWORD errorCode;
  std::vector<Record> tail;  // records after the first
};

class ConfigCheckWrapperOutcomes : public ConfigCheckClientTest, public ::testing::WithParamInterface<WrapperCase> {};

TEST_P(ConfigCheckWrapperOutcomes, EndWithTheirCodeAndRecords) {
  RawServer server(answering(GetParam().answer));
  useService(server.port());
  nx::test::LogCapture log;
  // A negative id and an empty version still reach the server, and every outcome leaves the text
  // empty and marks failure.
  const OpTextResult result = CNxRegistrationWSwrapper::ConfigCheckEx(-3, u"");
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.text, u"");
  EXPECT_EQ(result.errorCode, GetParam().errorCode);
  auto records = log.records();
  ASSERT_FALSE(records.empty());
  // Drops the first record, which every case shares, so only the tail is compared.
  records.erase(records.begin());
  EXPECT_EQ(records, GetParam().tail);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0], HasSubstr("<iAffID>-3</iAffID><strZHQVersion></strZHQVersion>"));
}

// A missing, nil and empty result all end with code 10 but log differently, with the empty one on
// its own line. Faults under status 500 or 200 give 0x80004005, logged in signed decimal as
// -2147467259. The HTML page fails on its DOCTYPE.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfigCheckWrapperOutcomes,
    ::testing::Values(
        WrapperCase{"NoResult", httpAnswer(200, "OK", "text/xml", soapResponse("")), 10,
                    {rec(3, 35, u"ConfigCheckEx: hResult0 bResult :0"), rec(4, 42, u"ConfigCheckEx: NULL config xml")}},
        WrapperCase{"NilResult",
                    httpAnswer(200, "OK", "text/xml",
                               soapResponse("<ConfigCheckExResult xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                            "xsi:nil=\"true\"/>")),
                    10,
                    {rec(3, 35, u"ConfigCheckEx: hResult0 bResult :0"), rec(4, 42, u"ConfigCheckEx: NULL config xml")}},
        WrapperCase{"EmptyResult", httpAnswer(200, "OK", "text/xml", soapResponse("<ConfigCheckExResult/>")), 10,
                    {rec(3, 35, u"ConfigCheckEx: hResult0 bResult :0"), rec(4, 49, u"ConfigCheckEx: Empty XML")}},
        WrapperCase{"ServerFault", httpAnswer(500, "Internal Server Error", "text/xml", faultBody("soap:Server")),
                    0x80004005u, {rec(3, 35, u"ConfigCheckEx: hResult-2147467259 bResult :0")}},
        WrapperCase{"FaultInAnOkAnswer", httpAnswer(200, "OK", "text/xml", faultBody("soap:Server")), 0x80004005u,
                    {rec(3, 35, u"ConfigCheckEx: hResult-2147467259 bResult :0")}},
        WrapperCase{"HtmlNotFoundPage",
                    httpAnswer(404, "Not Found", "text/html",
                               "<!DOCTYPE html><html><body><h1>Not Found</h1><br></body></html>"),
                    static_cast<DWORD>(XML_E_DTD_PROHIBITED),
                    {rec(3, 35, u"ConfigCheckEx: hResult-1072896764 bResult :0")}}),
    [](const auto& info) { return std::string(info.param.name); });

// The client itself, for the step that failed.
class ServiceClient : public ConfigCheckClientTest {
 protected:
  // Calls the client with a fixed id and version, copies the returned BSTR into document when one
  // is asked for, and frees both strings; result starts null so freeing it is harmless when
  // nothing comes back.
  HRESULT call(registration::Cregistration& client, std::u16string* document = nullptr) {
    BSTR version = SysAllocString(u"10.5");
    BSTR result = nullptr;
    const HRESULT hr = client.ConfigCheckEx(12, version, &result);
    if (document) *document = nx::test::text(result);
    SysFreeString(result);
    SysFreeString(version);
    return hr;
  }
  // Builds a loopback URL with the given port and the same path and query that the service uses.
  static std::u16string url(int port) {
    return u"http://127.0.0.1:" + nx::text::widenBytes(std::to_string(port)) + u"/activationwizard/registration.asmx?WSDL";
  }
};

TEST_F(ServiceClient, NamesTheStepThatFailed) {
  struct Case {
    const char* name;
    std::string answer;
    HRESULT hr;
    DWORD clientError;
    DWORD faultCode;
  };
  // Each case pairs an answer with the call's HRESULT, the client error and the parsed fault code.
  // A readable soap:Client fault yields fault code 300, while HTML or an unbound prefix leaves it
  // 0, and the broken response is cut to 150 bytes so it ends inside an unfinished element.
  const std::vector<Case> cases = {
      {"fault", httpAnswer(500, "Internal Server Error", "text/xml", faultBody("soap:Client")), E_FAIL, 7, 300},
      {"unreadable fault", httpAnswer(500, "Internal Server Error", "text/html", "<html>oops</html>"), E_FAIL, 8, 0},
      {"fault with an unbound prefix", httpAnswer(500, "Error", "text/xml", faultBody("x:Server")), E_FAIL, 8, 0},
      {"broken response", httpAnswer(200, "OK", "text/xml", soapResponse("<ConfigCheckExResult>").substr(0, 150)),
       XML_E_MALFORMED, 10, 0},
  };
  // Uses a new server and client for each case, so no state carries over between cases.
  for (const Case& c : cases) {
    RawServer server(answering(c.answer));
    registration::Cregistration client(url(server.port()));
    EXPECT_EQ(call(client), c.hr) << c.name;
    EXPECT_EQ(client.GetClientError(), c.clientError) << c.name;
    EXPECT_EQ(client.GetSoapFault().m_soapErrCode, c.faultCode) << c.name;
  }
}

// Nothing listens on the port, so the send fails with E_FAIL and no later step sets a client
// error.
TEST_F(ServiceClient, AnUnreachableServiceFailsTheSend) {
  registration::Cregistration client(url(nx::test::closedPort()));
  EXPECT_EQ(call(client), E_FAIL);
  EXPECT_EQ(client.GetClientError(), 0u);
}

TEST_F(ServiceClient, AStalledServiceEndsWithTheTimeOut) {
  // The server reads the request and then blocks until the gate opens, so the client's timeout of
  // 300 ends the call first.
  RawServer server([](int socket, RawServer& s) {
    s.readRequest(socket);
    s.waitForGate();
  });
  registration::Cregistration client(url(server.port()));
  client.SetTimeout(300);
  EXPECT_EQ(call(client), E_FAIL);
  // Releases the blocked script so the server can shut down when it leaves scope.
  server.openGate();
}

TEST_F(ServiceClient, StopsReadingABodyPastTheLimit) {
  const std::string document(2000, 'x');
  const std::string body = soapResponse("<ConfigCheckExResult>" + document + "</ConfigCheckExResult>");
  // The limit counts body bytes: exactly the body size passes, and one byte less fails with client
  // error 10 and an empty result.
  for (const auto& [limit, expected] : std::vector<std::pair<ULONGLONG, HRESULT>>{{body.size(), S_OK},
                                                                                  {body.size() - 1, E_FAIL}}) {
    RawServer server(answering(httpAnswer(200, "OK", "text/xml", body)));
    registration::Cregistration client(url(server.port()));
    client.SetResponseLimit(limit);
    std::u16string result;
    EXPECT_EQ(call(client, &result), expected) << limit;
    EXPECT_EQ(client.GetClientError(), expected == S_OK ? 0u : 10u);
    EXPECT_EQ(result.size(), expected == S_OK ? document.size() : 0u);
  }
}

TEST_F(ServiceClient, SplitsItsUrlIntoSchemeHostPortAndObject) {
  registration::Cregistration client(u"https://activation.norvex.com/activationwizard/registration.asmx");
  EXPECT_EQ(client.GetScheme(), u"https");
  EXPECT_EQ(client.GetHost(), u"activation.norvex.com");
  // Without an explicit port, https gives 443.
  EXPECT_EQ(client.GetPort(), 443);
  EXPECT_EQ(client.GetObjectPath(), u"/activationwizard/registration.asmx");
  // A bracketed IPv6 host keeps its brackets, the explicit port is used, and the space in the path
  // is percent-encoded.
  EXPECT_EQ(client.SetUrl(u"http://[::1]:8080/a b?WSDL"), S_OK);
  EXPECT_EQ(client.GetHost(), u"[::1]");
  EXPECT_EQ(client.GetPort(), 8080);
  EXPECT_EQ(client.GetObjectPath(), u"/a%20b?WSDL");
  // Rejected inputs: no scheme, an unsupported scheme, port 0, a port above 65535, user info, and
  // an empty host.
  for (const char16_t* bad : {u"activation.norvex.com/x", u"ftp://host/x", u"https://host:0/x", u"https://host:99999/",
                              u"https://user@host/", u"https:///path"}) {
    EXPECT_EQ(client.SetUrl(bad), E_FAIL) << nx::text::toUtf8(bad);
  }
}

}  // namespace
