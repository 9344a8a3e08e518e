// The reference service's pieces: reading requests, writing answers, choosing documents and
// its command line.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <fstream>
#include <variant>

#include "ConfigCheckRequest.h"
#include "DocumentStore.h"
#include "ServiceOptions.h"
#include "SoapText.h"
#include "Wsdl.h"

namespace {

using namespace nx::configsvc;

// The namespace given to the parser and to the response builders. The same operation in another
// namespace is refused below.
constexpr char kNs[] = "urn:test/";

// A SOAP 1.1 envelope that also declares the xsi prefix, which the nil-version case needs. The
// optional header goes right before the Body.
std::string envelope(const std::string& body, const std::string& header = "") {
  return std::string("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">") +
         header + "<s:Body>" + body + "</s:Body></s:Envelope>";
}

// A ConfigCheckEx operation in kNs holding the given parameter elements.
std::string call(const std::string& fields) {
  return envelope("<ConfigCheckEx xmlns=\"urn:test/\">" + fields + "</ConfigCheckEx>");
}

// Each case either expects a request with affId and version, or, when affId is empty, a fault with
// faultCode, which is soap:Client unless the case sets it.
TEST(ConfigCheckRequestTest, ReadsTheParametersOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<int> affId;  // nothing: a fault
    std::optional<std::string> version = std::nullopt;
    std::string faultCode = "soap:Client";
  };
  // Spaces around the id are accepted (" -7 ") but trailing characters are not ("12a"). 2147483647
  // passes and one more is a fault. An empty element gives an empty version, while a nil or absent
  // element gives none. A SOAP 1.2 envelope is refused. A header marked mustUnderstand gives
  // soap:MustUnderstand, and an unmarked one is ignored.
  const Case cases[] = {
      {"both fields", call("<iAffID>12</iAffID><strZHQVersion>10.5</strZHQVersion>"), 12, "10.5"},
      {"negative id, escaped version", call("<iAffID> -7 </iAffID><strZHQVersion>a&amp;&lt;&#xE9;</strZHQVersion>"),
       -7, "a&<\xC3\xA9"},
      {"empty version", call("<iAffID>1</iAffID><strZHQVersion/>"), 1, ""},
      {"nil version", call("<iAffID>1</iAffID><strZHQVersion xsi:nil=\"true\"/>"), 1, std::nullopt},
      {"no version", call("<iAffID>1</iAffID>"), 1, std::nullopt},
      {"largest id", call("<iAffID>2147483647</iAffID>"), 2147483647},
      {"id too large", call("<iAffID>2147483648</iAffID>"), std::nullopt},
      {"id not a number", call("<iAffID>12a</iAffID>"), std::nullopt},
      {"no id", call("<strZHQVersion>1</strZHQVersion>"), std::nullopt},
      {"another operation", envelope("<Other xmlns=\"urn:test/\"/>"), std::nullopt},
      {"operation in another namespace", envelope("<ConfigCheckEx xmlns=\"urn:other/\"><iAffID>1</iAffID></ConfigCheckEx>"),
       std::nullopt},
      {"SOAP 1.2 envelope",
       "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>", std::nullopt},
      {"not XML", "<s:Envelope", std::nullopt},
      {"unknown header that must be understood",
       envelope("<ConfigCheckEx xmlns=\"urn:test/\"><iAffID>1</iAffID></ConfigCheckEx>",
                "<s:Header><h:Auth xmlns:h=\"urn:h\" s:mustUnderstand=\"1\"/></s:Header>"),
       std::nullopt, std::nullopt, "soap:MustUnderstand"},
      {"unknown header that may be ignored",
       envelope("<ConfigCheckEx xmlns=\"urn:test/\"><iAffID>3</iAffID></ConfigCheckEx>",
                "<s:Header><h:Auth xmlns:h=\"urn:h\"/></s:Header>"),
       3},
      // No entity is ever expanded: an external one would read a local file.
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
           call("<iAffID>1</iAffID><strZHQVersion>&x;</strZHQVersion>"),
       std::nullopt},
      {"entity bomb",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
           call("<iAffID>1</iAffID><strZHQVersion>&b;</strZHQVersion>"),
       std::nullopt},
  };
  // SCOPED_TRACE labels any failure with the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = parseConfigCheckRequest(c.body, kNs);
    if (c.affId) {
      const auto* request = std::get_if<ConfigCheckRequest>(&outcome);
      // Reading the fault's message is sound only because request is null, so the variant holds a
      // RequestFault.
      ASSERT_NE(request, nullptr) << std::get<RequestFault>(outcome).message;
      EXPECT_EQ(request->affId, *c.affId);
      EXPECT_EQ(request->version, c.version);
    } else {
      const auto* fault = std::get_if<RequestFault>(&outcome);
      ASSERT_NE(fault, nullptr);
      EXPECT_EQ(fault->faultCode, c.faultCode);
      // Every fault must carry a message as well as its code.
      EXPECT_FALSE(fault->message.empty());
    }
  }
}

// Reads back the ConfigCheckExResult text of a response as a SOAP client would.
std::optional<std::string> resultOf(const std::string& response) {
  // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while parsing.
  xmlDoc* doc = xmlReadMemory(response.data(), static_cast<int>(response.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return std::nullopt;
  std::optional<std::string> result;
  // Descends through the first element child at each level until it reaches an element named
  // ConfigCheckExResult; names are compared without their namespace. When no such element is
  // found, the result stays nullopt.
  for (xmlNode* node = xmlDocGetRootElement(doc); node; node = node->children) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    if (!node) break;
    if (std::string(reinterpret_cast<const char*>(node->name)) == "ConfigCheckExResult") {
      // xmlNodeGetContent gives the text with escapes undone, as a client would see it, and the
      // text is copied before xmlFree.
      xmlChar* text = xmlNodeGetContent(node);
      result = reinterpret_cast<const char*>(text);
      xmlFree(text);
      break;
    }
  }
  xmlFreeDoc(doc);
  return result;
}

// Each document is escaped into a response and read back, and must come back byte for byte,
// including CR LF, a tab, "]]>" and the empty string. A nullopt document gives a response with no
// result element.
TEST(SoapTextTest, DocumentsSurviveTheRoundTrip) {
  const std::string documents[] = {
      "<config a=\"1\" b='2'>x &amp; y &lt; z</config>",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<c>\xC3\xA9\xF0\x9F\x98\x80\t]]></c>\r\n",
      "",
  };
  for (const auto& document : documents) {
    const auto escaped = escapeXmlText(document);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(resultOf(configCheckExResponse(kNs, *escaped)), document);
  }
  EXPECT_EQ(resultOf(configCheckExResponse(kNs, std::nullopt)), std::nullopt);
}

// Refusal is an empty optional. The inputs include a raw control character, which XML 1.0 text
// cannot hold.
TEST(SoapTextTest, TextXmlCannotCarryIsRefused) {
  for (const std::string& text : {std::string("bad \xC3"), std::string("\xED\xA0\x80"), std::string("a\x01"),
                                 std::string("\xC0\xAF"), std::string("\xEF\xBF\xBE")}) {
    EXPECT_FALSE(escapeXmlText(text)) << text;
  }
}

// Both outputs must parse. The fault message holds <, > and &, which must be escaped to keep the
// fault well-formed.
TEST(SoapTextTest, FaultsAndWsdlAreWellFormed) {
  for (const std::string& text : {soapFault("soap:Client", "bad <input> & more"),
                                  registrationWsdl(kNs, "https://127.0.0.1:1234/activationwizard/registration.asmx")}) {
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr) << text;
    xmlFreeDoc(doc);
  }
  EXPECT_NE(soapFault("soap:Client", "x").find("<faultcode>soap:Client</faultcode>"), std::string::npos);
}

// Each test gets a documents folder named after the process id, with a sub folder, and the folder
// is removed afterwards.
class DocumentStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("nxconfigsvc-docs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "sub");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void put(const std::string& name, const std::string& content) {
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }
  std::filesystem::path folder_;
};

// The choice order seen here is <affId>-<version>.xml, then <affId>.xml, then default.xml.
// Versions that are empty or hold '..' or '/' fall back to <affId>.xml, and no case lands on
// sub/x.xml.
TEST_F(DocumentStoreTest, PicksTheMostSpecificDocument) {
  put("12-10.5.xml", "A");
  put("12.xml", "B");
  put("default.xml", "C");
  put("sub/x.xml", "secret");
  const DocumentStore store(folder_);
  struct Case {
    int affId;
    std::optional<std::string> version;
    std::string chosen;
  };
  const Case cases[] = {
      {12, "10.5", "12-10.5.xml"}, {12, "9.0", "12.xml"},   {12, std::nullopt, "12.xml"},
      {13, "10.5", "default.xml"}, {12, "", "12.xml"},      {12, "../12-10.5", "12.xml"},
      {12, "5/../../x", "12.xml"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto document = store.choose(c.affId, c.version, &error);
    ASSERT_TRUE(document) << c.affId << " " << c.version.value_or("(null)");
    EXPECT_EQ(document->name, c.chosen);
    EXPECT_TRUE(error.empty());
  }
  // With default.xml gone, an unmatched id gives no document yet leaves error empty. A store with
  // an empty folder path gives no document either.
  std::filesystem::remove(folder_ / "default.xml");
  std::string error;
  EXPECT_FALSE(store.choose(13, "10.5", &error));
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(DocumentStore("").choose(12, "10.5", &error));
}

// --listen takes host:port, with an IPv6 host in brackets and port 0 allowed.
TEST(ServiceOptionsTest, ParsesTheCommandLine) {
  bool help = false;
  std::string error;
  auto options = parseServiceOptions({"--listen", "[::1]:0", "--documents", "d", "--status", "500", "--delay", "250",
                                      "--close", "--body", "b.xml", "--state", "s"},
                                     &help, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->host, "::1");
  EXPECT_EQ(options->port, 0);
  EXPECT_EQ(options->status, 500);
  EXPECT_EQ(options->delayMs, 250u);
  EXPECT_TRUE(options->closeConnection);
  EXPECT_EQ(options->fixedBody, "b.xml");

  // Refused here: a listen address without a port, a port above 65535, status 99 or a non-number,
  // a negative delay, --cert, an unknown option, and an option missing its value. Each must leave
  // an error message.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--listen", "127.0.0.1"}, {"--listen", "127.0.0.1:70000"}, {"--status", "99"},
        {"--status", "abc"}, {"--delay", "-1"}, {"--cert", "c.pem"}, {"--unknown", "x"}, {"--documents"}}) {
    EXPECT_FALSE(parseServiceOptions(bad, &help, &error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
  // --help alone is accepted and reported through help.
  ASSERT_TRUE(parseServiceOptions({"--help"}, &help, &error));
  EXPECT_TRUE(help);
}

}  // namespace
