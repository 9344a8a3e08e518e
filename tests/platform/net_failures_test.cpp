// WinInet over libcurl: the errors a caller sees when the service can't be reached, can't
// be trusted, or stops answering.
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "TempMachine.h"
#include "nxwin/net_machine.h"

namespace {

using nx::test::Call;
using nx::test::RawServer;

// Fixture on a temporary machine whose test CA and server certificates are made in a "ca" folder
// beside the machine root rather than inside it.
class NetFailuresTest : public nx::test::MachineTest {
 protected:
  std::filesystem::path caFolder() const { return machine_.root().parent_path() / "ca"; }
  void trustTestCa() {
    std::string error;
    const auto credentials = nx::test::testCredentials(caFolder(), "127.0.0.1");
    ASSERT_TRUE(nx::net::addTrustedRoots(machine_.root(), credentials.caCertificate, &error)) << error;
  }
  // Registers the one endpoint the calls post to, so any request that gets through TLS and reaches
  // the handler receives the body "<ok/>".
  static void answerOk(nx::test::TlsServer& server) {
    server.http().Post("/activationwizard/registration.asmx",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("<ok/>", "text/xml"); });
  }
};

TEST_F(NetFailuresTest, CertificatesAreCheckedAgainstTheMachinesRootsAndTheHostName) {
  struct Case {
    const char* name;
    bool trusted;
    std::string certificateHost;
    std::u16string connectHost;
    DWORD error;  // 0: the call succeeds
  };
  // Each case pairs the name in the server certificate with the name the client connects to. The
  // hosts-file case connects as "SVC.test" to a certificate for "svc.test", so the name match
  // ignores case. A certificate for a name that is reached by its address fails the name check,
  // just as a wrong name does.
  const Case cases[] = {
      {"trusted root, address in the certificate", true, "127.0.0.1", u"127.0.0.1", 0},
      {"trusted root, name from the hosts file", true, "svc.test", u"SVC.test", 0},
      {"root the machine doesn't trust", false, "127.0.0.1", u"127.0.0.1", ERROR_INTERNET_INVALID_CA},
      {"certificate for another name", true, "other.test", u"svc.test", ERROR_INTERNET_SEC_CERT_CN_INVALID},
      {"certificate for a name, reached by address", true, "svc.test", u"127.0.0.1",
       ERROR_INTERNET_SEC_CERT_CN_INVALID},
  };
  nx::test::writeHostsFile("# test names\n127.0.0.1   svc.test other.test  # loopback\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping the trust directory for each case stops a root trusted in an earlier case from making
    // the untrusted case pass.
    std::filesystem::remove_all(nx::net::trustDirectory(machine_.root()));
    const auto credentials = nx::test::testCredentials(caFolder(), c.certificateHost);
    if (c.trusted) {
      std::string error;
      ASSERT_TRUE(nx::net::addTrustedRoots(machine_.root(), credentials.caCertificate, &error)) << error;
    }
    nx::test::TlsServer server(credentials);
    answerOk(server);
    Call call;
    call.host = c.connectHost;
    // start() returns the port the server picked, so cases never depend on a fixed port.
    call.port = static_cast<INTERNET_PORT>(server.start());
    const auto result = nx::test::perform(call);
    if (c.error == 0) {
      EXPECT_TRUE(result.sent) << result.sendError;
      // With error 0 the body must also arrive, which shows the request got past TLS to the
      // handler.
      EXPECT_EQ(result.body, "<ok/>");
    } else {
      EXPECT_FALSE(result.sent);
      EXPECT_EQ(result.sendError, c.error);
    }
  }
}

TEST_F(NetFailuresTest, NothingListeningCannotConnect) {
  Call call;
  // A port with no listener fails at send time, before any TLS or HTTP exchange.
  call.port = static_cast<INTERNET_PORT>(nx::test::closedPort());
  const auto result = nx::test::perform(call);
  EXPECT_FALSE(result.sent);
  EXPECT_EQ(result.sendError, ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(NetFailuresTest, AServerThatStallsTimesOut) {
  struct Case {
    const char* name;
    std::string sentBeforeStall;
    bool failsOnSend;
  };
  // The first two cases stall before the response head is complete, so the timeout surfaces from
  // sending. The third completes the head and sends ten of its hundred body bytes, so sending
  // succeeds and only reading times out.
  const Case cases[] = {
      {"silent after the request", "", true},
      {"half a head", "HTTP/1.1 200 OK\r\nContent-", true},
      {"half a body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler reads the request, writes the partial answer and then blocks on the gate, so the
    // client meets silence on an open connection rather than a close.
    RawServer server([&](int socket, RawServer& self) {
      self.readRequest(socket);
      RawServer::write(socket, c.sentBeforeStall);
      self.waitForGate();
    });
    Call call;
    call.secure = false;
    call.port = static_cast<INTERNET_PORT>(server.port());
    // A 300 ms receive limit keeps each stalled case short.
    call.receiveTimeoutMs = 300;
    const auto result = nx::test::perform(call);
    if (c.failsOnSend) {
      EXPECT_FALSE(result.sent);
      EXPECT_EQ(result.sendError, ERROR_INTERNET_TIMEOUT);
    } else {
      ASSERT_TRUE(result.sent) << result.sendError;
      EXPECT_EQ(result.body, "0123456789");
      // The ten bytes that already arrived are still delivered, and the timeout is reported on the
      // read that follows.
      EXPECT_EQ(result.readError, ERROR_INTERNET_TIMEOUT);
    }
  }
}

TEST_F(NetFailuresTest, BrokenAnswersAreReported) {
  struct Case {
    const char* name;
    std::string answer;
    bool failsOnSend;
    DWORD error;
  };
  // Every answer but the last fails while the response head is being read; the 70 KiB header line
  // goes past the 64 KiB head limit named in its case. The last answer has a complete head that
  // claims 100 body bytes but sends only 5, so the shortfall shows up only when reading.
  const Case cases[] = {
      {"closed without an answer", "", true, ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", true, ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"head larger than 64 KiB", "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'x') + "\r\n\r\n", true,
       ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", false,
       ERROR_INTERNET_CONNECTION_ABORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](int socket, RawServer& self) {
      self.readRequest(socket);
      // After writing, the handler returns without waiting for anything more, which ends the
      // answer.
      RawServer::write(socket, c.answer);
    });
    Call call;
    call.secure = false;
    call.port = static_cast<INTERNET_PORT>(server.port());
    const auto result = nx::test::perform(call);
    if (c.failsOnSend) {
      EXPECT_FALSE(result.sent);
      EXPECT_EQ(result.sendError, c.error);
    } else {
      ASSERT_TRUE(result.sent) << result.sendError;
      EXPECT_EQ(result.readError, c.error);
    }
  }
}

TEST_F(NetFailuresTest, SecureRequestToAPlainServerFails) {
  // With the CA trusted first, the failure can only come from the server not speaking TLS.
  trustTestCa();
  RawServer server([](int socket, RawServer&) {
    char hello[512];
    ::recv(socket, hello, sizeof hello, 0);  // the TLS client hello, answered in plain HTTP
    RawServer::write(socket, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  });
  Call call;
  call.port = static_cast<INTERNET_PORT>(server.port());
  // A 2 second receive limit bounds the wait on the handshake.
  call.receiveTimeoutMs = 2000;
  const auto result = nx::test::perform(call);
  EXPECT_FALSE(result.sent);
  EXPECT_EQ(result.sendError, ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
}

}  // namespace
