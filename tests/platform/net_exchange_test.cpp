// WinInet over libcurl: what goes on the wire and how the answer comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "NetTestSupport.h"
#include "TempMachine.h"
#include "nxwin/net_machine.h"

namespace {

using nx::test::Call;
using nx::test::InetHandle;
using nx::test::RawServer;

// extraHeaders is pasted in before Content-Length, so each of its lines must bring its own CRLF.
std::string reply(const std::string& status, const std::string& body,
                  const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class NetExchangeTest : public nx::test::MachineTest {};

TEST_F(NetExchangeTest, SendsTheRequestLineHeadersAndBodyAsGiven) {
  // The server reads one request and answers it. requests() later returns what was read, so the
  // wire bytes can be checked.
  RawServer server([](int socket, RawServer& self) {
    self.readRequest(socket);
    RawServer::write(socket, reply("200 OK", "<ok/>"));
  });
  Call call;
  call.secure = false;
  call.port = static_cast<INTERNET_PORT>(server.port());
  call.body = "<soap>12 &amp; 10.5</soap>";
  // Only security, port and body are set here. The request line, SOAPAction and content type
  // checked below come from Call's defaults.
  const auto result = nx::test::perform(call);
  ASSERT_TRUE(result.sent) << result.sendError;
  EXPECT_EQ(result.body, "<ok/>");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& request = requests[0];
  // The head ends at the first blank line, and everything after it must equal the body byte for
  // byte.
  const auto headEnd = request.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos);
  EXPECT_EQ(request.substr(0, request.find("\r\n")),
            "POST /activationwizard/registration.asmx?WSDL HTTP/1.0");
  EXPECT_EQ(request.substr(headEnd + 4), call.body);
  // head keeps the CRLF of its last line so that every header, the last included, can be matched
  // between a leading and a trailing CRLF.
  const std::string head = request.substr(0, headEnd + 2);
  EXPECT_NE(head.find("\r\nUser-Agent: VCSoapClient\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept: text/*\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(call.body.size()) + "\r\n"),
            std::string::npos);
  // The caller's lines, in the caller's order, and nothing libcurl would add on its own.
  const auto action = head.find("\r\nSOAPAction: \"urn:test/ConfigCheckEx\"\r\n");
  const auto type = head.find("\r\nContent-Type: text/xml; charset=utf-8\r\n");
  ASSERT_NE(action, std::string::npos) << head;
  ASSERT_NE(type, std::string::npos) << head;
  EXPECT_LT(action, type);
  EXPECT_EQ(head.find("Expect:"), std::string::npos) << head;
  // The first and last Content-Type match at the same place only when the header occurs once.
  EXPECT_EQ(head.find("Content-Type:"), head.rfind("Content-Type:")) << head;
}

TEST_F(NetExchangeTest, QueryInfoGivesStatusAndHeadersAsText) {
  RawServer server([](int socket, RawServer& self) {
    self.readRequest(socket);
    RawServer::write(socket, reply("404 Not Found", "<html/>"));
  });
  InetHandle session(InternetOpenW(u"VCSoapClient", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  InetHandle connection(InternetConnectW(session.get(), u"127.0.0.1", static_cast<INTERNET_PORT>(server.port()),
                                         nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  InetHandle request(HttpOpenRequestW(connection.get(), u"POST", u"/x", u"HTTP/1.0", nullptr, nullptr, 0, 0));
  ASSERT_TRUE(request);

  // Before sending there is no answer to ask about.
  char16_t text[255 / sizeof(char16_t)] = {};
  // 255 bytes round down to 127 UTF-16 units. length is given in bytes, as HttpQueryInfoW counts
  // it.
  DWORD length = sizeof text;
  EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, text, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);

  ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
  length = sizeof text;
  ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, text, &length, nullptr));
  // length comes back in bytes, so halving it gives characters: 404 is 3 characters, 6 bytes.
  EXPECT_EQ(std::u16string(text, length / 2), u"404");
  EXPECT_EQ(length, 6u);  // bytes, without the terminator

  DWORD number = 0;
  length = sizeof number;
  // With HTTP_QUERY_FLAG_NUMBER the status is written as a DWORD rather than as text, so length is
  // the size of number.
  ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number, &length,
                             nullptr));
  EXPECT_EQ(number, 404u);

  length = sizeof text;
  ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_TEXT, text, &length, nullptr));
  EXPECT_EQ(std::u16string(text, length / 2), u"Not Found");
  length = sizeof text;
  ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_TYPE, text, &length, nullptr));
  EXPECT_EQ(std::u16string(text, length / 2), u"text/xml");

  // Too small a buffer says how many bytes it needs.
  char16_t tiny[2];
  // Not Found is 9 characters. The needed size counts the terminator as well, so it is (9 + 1) * 2
  // = 20 bytes, while the lengths returned on success leave the terminator out.
  length = sizeof tiny;
  EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_TEXT, tiny, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, (9u + 1u) * 2u);

  length = sizeof text;
  // An info level naming no header present in the answer fails with ERROR_HTTP_HEADER_NOT_FOUND.
  EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH + 1000, text, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
}

TEST_F(NetExchangeTest, BodyIsHandedOutAsItArrives) {
  const std::string first(1000, 'a');
  const std::string second(5000, 'b');
  // The second part is held back until openGate. Reading the first 1000 bytes therefore succeeds
  // only if InternetReadFile hands out data as it arrives instead of waiting for the full
  // Content-Length.
  RawServer server([&](int socket, RawServer& self) {
    self.readRequest(socket);
    RawServer::write(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first.size() + second.size()) +
                                 "\r\n\r\n" + first);
    self.waitForGate();  // the rest only once the client has read the first part
    RawServer::write(socket, second);
  });
  InetHandle session(InternetOpenW(u"a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  InetHandle connection(InternetConnectW(session.get(), u"127.0.0.1", static_cast<INTERNET_PORT>(server.port()),
                                         nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  InetHandle request(HttpOpenRequestW(connection.get(), u"POST", u"/", u"HTTP/1.0", nullptr, nullptr, 0, 0));
  ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) << GetLastError();

  std::string body;
  char chunk[700];
  DWORD got = 0;
  // With 700-byte chunks the first part takes at least two reads. Each read must return data,
  // because a zero count means the end of the body.
  while (body.size() < first.size()) {
    ASSERT_TRUE(InternetReadFile(request.get(), chunk, sizeof chunk, &got)) << GetLastError();
    ASSERT_GT(got, 0u);
    body.append(chunk, got);
  }
  EXPECT_EQ(body, first);
  server.openGate();
  // Reads until a zero count, which signals the end of the body.
  do {
    ASSERT_TRUE(InternetReadFile(request.get(), chunk, sizeof chunk, &got)) << GetLastError();
    body.append(chunk, got);
  } while (got > 0);
  EXPECT_EQ(body, first + second);
  // The end of the body stays the end.
  ASSERT_TRUE(InternetReadFile(request.get(), chunk, sizeof chunk, &got));
  EXPECT_EQ(got, 0u);
}

TEST_F(NetExchangeTest, LargeBodyOverTlsArrivesWhole) {
  const auto credentials = nx::test::testCredentials(machine_.root().parent_path() / "ca", "127.0.0.1");
  std::string error;
  ASSERT_TRUE(nx::net::addTrustedRoots(machine_.root(), credentials.caCertificate, &error)) << error;
  // 6 MiB cycling through 23 letters, so a dropped, repeated or reordered block changes the
  // content and shows in the comparison.
  std::string big(6 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  nx::test::TlsServer server(credentials);
  server.http().Post("/activationwizard/registration.asmx", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "text/xml");
  });
  Call call;
  call.port = static_cast<INTERNET_PORT>(server.start());
  const auto result = nx::test::perform(call);
  ASSERT_TRUE(result.sent) << result.sendError;
  EXPECT_EQ(result.status, u"200");
  EXPECT_EQ(result.readError, 0u);
  // Comparing with == inside EXPECT_TRUE makes a failure print only the size, not megabytes of
  // body.
  EXPECT_TRUE(result.body == big) << result.body.size();
}

TEST_F(NetExchangeTest, HandlesFormATreeAndCheckTheirType) {
  // Raw handles, not InetHandle, because the test closes the session itself and checks what that
  // does to the handles opened under it.
  HINTERNET session = InternetOpenW(u"a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  HINTERNET connection = InternetConnectW(session, u"127.0.0.1", 1, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestW(connection, u"POST", u"/", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(request, nullptr);

  // Requests can't be opened on a session, nor connections on a request.
  EXPECT_EQ(HttpOpenRequestW(session, u"POST", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(InternetConnectW(request, u"h", 1, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);

  // Closing the session closes what was opened under it.
  ASSERT_TRUE(InternetCloseHandle(session));
  DWORD got = 0;
  char buffer[4];
  EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The connection was closed together with its session, so closing it again fails as an invalid
  // handle.
  EXPECT_FALSE(InternetCloseHandle(connection));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NetExchangeTest, OptionsAndRequestTextsAreChecked) {
  InetHandle session(InternetOpenW(u"a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  DWORD value = 500;
  // A known option with a DWORD value is accepted. An unknown option number and a length shorter
  // than a DWORD each fail with their own error.
  EXPECT_TRUE(InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value));
  EXPECT_FALSE(InternetSetOptionW(session.get(), 999, &value, sizeof value));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
  EXPECT_FALSE(InternetSetOptionW(session.get(), INTERNET_OPTION_SEND_TIMEOUT, &value, 2));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_BAD_OPTION_LENGTH);

  InetHandle connection(InternetConnectW(session.get(), u"127.0.0.1", 1, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  // A request target can't carry a second request line.
  EXPECT_EQ(HttpOpenRequestW(connection.get(), u"POST", u"/a HTTP/1.1\r\nHost: x", nullptr, nullptr, nullptr, 0, 0),
            nullptr);
  // The CRLF in the target would end the request line early and begin a header, so the open fails
  // with ERROR_INVALID_URL.
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
  // HTTP/2.0 is refused as a version string with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(HttpOpenRequestW(connection.get(), u"POST", u"/", u"HTTP/2.0", nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  InetHandle request(HttpOpenRequestW(connection.get(), u"POST", u"/", nullptr, nullptr, nullptr, 0, 0));
  struct Case {
    const char16_t* headers;
  };
  // Each header text breaks one rule: no colon, a space in the name, an empty name, or a control
  // byte in the value.
  for (const Case& c : {Case{u"no colon here\r\n"}, Case{u"Bad Name: x\r\n"}, Case{u": empty name\r\n"},
                        Case{u"X: a\x01z\r\n"}}) {
    // A length of -1 tells HttpSendRequestW that the header text is null-terminated.
    EXPECT_FALSE(HttpSendRequestW(request.get(), c.headers, static_cast<DWORD>(-1), nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_HEADER);
  }
}

}  // namespace
