// nxconfigsvc as the tool meets it: over WinInet, through the machine's trust and service
// origin, including the ways it can be told to misbehave.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ConfigServiceProcess.h"
#include "NetTestSupport.h"
#include "ServiceEndpoint.h"
#include "TempMachine.h"
#include "nxwin/net_machine.h"
#include "nxwin/text.h"
#include "service_command.h"
#include "trust_command.h"

namespace {

using nx::test::Call;
using nx::test::ConfigServiceProcess;

// The document served for affId 12, version 10.5. Its &amp; appears as &amp;amp; in the answer,
// which shows the whole text is escaped once more.
const std::string kDocument = "<config version=\"2\">a &amp; b</config>\n";

// Runs a command in-process, expects rc 0, and gives back its standard output.
std::string runCommand(nx::tools::CommandFn command, const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  nx::tools::CommandIo io{in, out, err};
  EXPECT_EQ(command(args, io), 0) << err.str();
  return out.str();
}

// A ConfigCheckEx request in the endpoint's namespace. The version is inserted without escaping.
std::string request(int affId, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><ConfigCheckEx xmlns=\"" +
         nx::text::toUtf8(service_endpoint::kNamespaceUri) + "\"><iAffID>" + std::to_string(affId) +
         "</iAffID><strZHQVersion>" + version + "</strZHQVersion></ConfigCheckEx></soap:Body></soap:Envelope>";
}

class ConfigServiceTest : public nx::test::MachineTest {
 protected:
  // The temporary directory above the machine root, which TempMachine removes with it, so
  // documents and service state are cleaned up too.
  std::filesystem::path scratch() const { return machine_.root().parent_path(); }

  // Starts the service with the given options; the machine trusts its CA and points at it.
  std::unique_ptr<ConfigServiceProcess> start(const std::vector<std::string>& options) {
    // The document folder is filled before the service starts. The trust and service commands run
    // after it, once its CA and port are known.
    std::filesystem::create_directories(scratch() / "docs");
    std::ofstream(scratch() / "docs" / "12-10.5.xml", std::ios::binary) << kDocument;
    auto args = options;
    // --documents goes first, ahead of each case's own options.
    args.insert(args.begin(), {"--documents", (scratch() / "docs").string()});
    auto service = std::make_unique<ConfigServiceProcess>(scratch() / "state", args);
    runCommand(nx::tools::runTrust, {"add", service->caCertificate().string()});
    runCommand(nx::tools::runService, {"set", "https://127.0.0.1:" + std::to_string(service->port())});
    return service;
  }

  // A call as the service client makes it, to the machine's service URL.
  Call callFor(const std::string& body) const {
    // Host and port come from the override that the service set command wrote, so calls go where
    // the tool would send them.
    const auto origin = nx::net::serviceOriginOverride();
    EXPECT_TRUE(origin);
    Call call;
    call.host = origin->host;
    call.port = origin->port;
    // The SOAPAction is the namespace URI joined to ConfigCheckEx. A different action is answered
    // with 500 below.
    call.headers = u"SOAPAction: \"" + std::u16string(service_endpoint::kNamespaceUri) +
                   u"ConfigCheckEx\"\r\nContent-Type: text/xml; charset=utf-8\r\n";
    call.body = body;
    return call;
  }
};

TEST_F(ConfigServiceTest, AnswersWithTheChosenDocumentAsEscapedText) {
  auto service = start({});
  EXPECT_EQ(nx::text::toUtf8(service_endpoint::serviceUrl()),
            "https://127.0.0.1:" + std::to_string(service->port()) + "/activationwizard/registration.asmx");

  // The document arrives escaped: its markup becomes &lt; and &gt;, and its own &amp; becomes
  // &amp;amp;.
  const auto found = nx::test::perform(callFor(request(12, "10.5")));
  ASSERT_TRUE(found.sent) << found.sendError;
  EXPECT_EQ(found.status, u"200");
  EXPECT_NE(found.body.find("<ConfigCheckExResult>&lt;config version=\"2\"&gt;a &amp;amp; b&lt;/config&gt;\n"
                            "</ConfigCheckExResult>"),
            std::string::npos)
      << found.body;

  // When no document matches, the answer is still 200, only without a result element.
  const auto none = nx::test::perform(callFor(request(99, "1.0")));
  ASSERT_TRUE(none.sent);
  EXPECT_EQ(none.status, u"200");
  EXPECT_EQ(none.body.find("ConfigCheckExResult"), std::string::npos) << none.body;

  // A body that is not XML gets 500 with a soap:Client fault.
  const auto broken = nx::test::perform(callFor("<not-soap"));
  ASSERT_TRUE(broken.sent);
  EXPECT_EQ(broken.status, u"500");
  EXPECT_NE(broken.body.find("<faultcode>soap:Client</faultcode>"), std::string::npos) << broken.body;

  auto wrongAction = callFor(request(12, "10.5"));
  wrongAction.headers = u"SOAPAction: \"urn:other\"\r\nContent-Type: text/xml; charset=utf-8\r\n";
  const auto refused = nx::test::perform(wrongAction);
  ASSERT_TRUE(refused.sent);
  EXPECT_EQ(refused.status, u"500");

  // Four calls give four log lines. The first two are checked in full and the third only for its
  // status and fault.
  const auto lines = service->requestLines(4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ConfigCheckEx affid=12 version=\"10.5\" document=12-10.5.xml status=200");
  EXPECT_EQ(lines[1], "ConfigCheckEx affid=99 version=\"1.0\" document=(none) status=200");
  EXPECT_NE(lines[2].find("status=500 fault="), std::string::npos) << lines[2];
}

TEST_F(ConfigServiceTest, RefusesOversizedRequests) {
  auto service = start({});
  // A version of 2 MiB makes the body too large. The service still answers, with 413, rather than
  // the send failing.
  const auto result = nx::test::perform(callFor(request(12, std::string(2 * 1024 * 1024, 'v'))));
  ASSERT_TRUE(result.sent) << result.sendError;
  EXPECT_EQ(result.status, u"413");
}

TEST_F(ConfigServiceTest, MisbehavesOnRequest) {
  // The file the --body case serves in place of a chosen document.
  std::ofstream(scratch() / "fixed.xml", std::ios::binary) << "<fixed/>";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    DWORD receiveTimeoutMs;
    std::u16string status;  // empty: the call fails with `error`
    std::string bodyPart;
    DWORD error;
  };
  // An empty status means the call itself fails. --delay 3000 against a 300 ms receive time-out
  // gives ERROR_INTERNET_TIMEOUT, and --close gives ERROR_HTTP_INVALID_SERVER_RESPONSE.
  const Case cases[] = {
      {"--status 500", {"--status", "500"}, 0, u"500", "<faultcode>soap:Server</faultcode>", 0},
      {"--status 404", {"--status", "404"}, 0, u"404", "<html>", 0},
      {"--body", {"--body", (scratch() / "fixed.xml").string()}, 0, u"200", "<fixed/>", 0},
      {"--delay past the time-out", {"--delay", "3000"}, 300, u"", "", ERROR_INTERNET_TIMEOUT},
      {"--close", {"--close"}, 0, u"", "", ERROR_HTTP_INVALID_SERVER_RESPONSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // start runs for each case, so each case has its own service and points the machine at its
    // port afresh.
    auto service = start(c.options);
    auto call = callFor(request(12, "10.5"));
    call.receiveTimeoutMs = c.receiveTimeoutMs;
    const auto result = nx::test::perform(call);
    if (c.status.empty()) {
      EXPECT_FALSE(result.sent);
      EXPECT_EQ(result.sendError, c.error);
    } else {
      ASSERT_TRUE(result.sent) << result.sendError;
      EXPECT_EQ(result.status, c.status);
      EXPECT_NE(result.body.find(c.bodyPart), std::string::npos) << result.body;
    }
  }
}

}  // namespace
