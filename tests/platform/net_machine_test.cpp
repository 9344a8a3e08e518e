// The machine's network settings: hosts file, service origin and trusted roots.
#include <gtest/gtest.h>

#include <fstream>

#include "NetTestSupport.h"
#include "TempMachine.h"
#include "nxwin/net_machine.h"

namespace {

namespace net = nx::net;

TEST(HostsText, FindsTheFirstLineNamingTheHost) {
  // Lines are read in order. Full-line comments, blank lines and entries whose first field is not
  // an address are skipped, and text after "#" is dropped even when it is glued to a name. The
  // last line holds an address with no names after it.
  const std::string hosts =
      "# comment 10.0.0.9 svc.test\n"
      "\n"
      "not-an-address   svc.test\n"
      "127.0.0.2\tother.test SVC.Test # trailing comment\r\n"
      "127.0.0.3 svc.test\n"
      "::1 six.test\n"
      "127.0.0.4 commented.test#glued\n"
      "127.0.0.5";
  struct Case {
    const char* host;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"svc.test", "127.0.0.2"},  // case-insensitive, first entry wins, bad addresses skipped
      {"other.test", "127.0.0.2"},
      {"six.test", "::1"},
      {"commented.test", "127.0.0.4"},
      {"glued", std::nullopt},    // after "#" is a comment
      {"svc", std::nullopt},      // whole names only
      {"", std::nullopt},
      {"127.0.0.5", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net::lookUpHostsText(hosts, c.host), c.address) << c.host;
  }
}

TEST(ServiceOriginText, ParsesSchemeHostAndPort) {
  struct Case {
    const char* text;
    bool valid;
    std::u16string scheme, host;
    INTERNET_PORT port;
  };
  // Scheme and host come back lower-cased. A missing port defaults to 443 for https and 80 for
  // http, a bare trailing slash is accepted, and an IPv6 host keeps its brackets. These are
  // rejected: other schemes, no scheme, ports outside 1 to 65535 or not all digits, an empty port,
  // any path, user info, a query, an empty host, an underscore in the host and an unclosed
  // bracket.
  const Case cases[] = {
      {"https://svc.test:8443", true, u"https", u"svc.test", 8443},
      {"HTTPS://SVC.Test:8443/", true, u"https", u"svc.test", 8443},
      {"https://127.0.0.1", true, u"https", u"127.0.0.1", 443},
      {"http://svc.test", true, u"http", u"svc.test", 80},
      {"https://[::1]:9443", true, u"https", u"[::1]", 9443},
      {"ftp://svc.test:21", false, u"", u"", 0},
      {"svc.test:8443", false, u"", u"", 0},
      {"https://svc.test:0", false, u"", u"", 0},
      {"https://svc.test:65536", false, u"", u"", 0},
      {"https://svc.test:84x", false, u"", u"", 0},
      {"https://svc.test:", false, u"", u"", 0},
      {"https://svc.test/activationwizard/other.asmx", false, u"", u"", 0},
      {"https://user@svc.test", false, u"", u"", 0},
      {"https://svc.test?x=1", false, u"", u"", 0},
      {"https://", false, u"", u"", 0},
      {"https://bad_host", false, u"", u"", 0},
      {"https://[::1", false, u"", u"", 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto origin = net::parseServiceOrigin(c.text, &error);
    // ASSERT stops the loop at the first case whose validity differs, so the field checks never
    // dereference an empty result.
    ASSERT_EQ(origin.has_value(), c.valid) << c.text;
    if (!origin) {
      // Every rejection must come with a message.
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(origin->scheme, c.scheme) << c.text;
    EXPECT_EQ(origin->host, c.host) << c.text;
    EXPECT_EQ(origin->port, c.port) << c.text;
  }
}

class NetMachineTest : public nx::test::MachineTest {};

TEST_F(NetMachineTest, ServiceOriginIsStoredReadAndReset) {
  // Before anything is written, no override is present.
  EXPECT_FALSE(net::serviceOriginOverride());
  // Called without an error pointer; the origin is known to be valid.
  const auto origin = net::parseServiceOrigin("https://svc.test:8443");
  ASSERT_TRUE(net::writeServiceOrigin(machine_.root(), *origin));
  // The override is read without passing the root, so it comes from the machine the fixture set
  // up.
  const auto read = net::serviceOriginOverride();
  ASSERT_TRUE(read);
  // Formatting the origin that was read back gives the original text.
  EXPECT_EQ(net::formatServiceOrigin(*read), "https://svc.test:8443");

  // A hand-edited file that isn't an origin never redirects the tool.
  std::ofstream(net::serviceOriginPath(machine_.root())) << "https://svc.test/other\n";
  EXPECT_FALSE(net::serviceOriginOverride());

  ASSERT_TRUE(net::resetServiceOrigin(machine_.root()));
  EXPECT_FALSE(net::serviceOriginOverride());
  EXPECT_TRUE(net::resetServiceOrigin(machine_.root()));  // nothing to reset is fine
}

TEST_F(NetMachineTest, TrustAcceptsCaCertificatesOnly) {
  const auto folder = machine_.root().parent_path() / "ca";
  const auto credentials = nx::test::testCredentials(folder, "127.0.0.1");
  std::string error;

  // The server's own certificate is no root.
  EXPECT_FALSE(net::addTrustedRoots(machine_.root(), credentials.certificate, &error));
  EXPECT_NE(error.find("not a CA"), std::string::npos) << error;
  const auto garbage = folder / "garbage.pem";
  std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64!\n-----END CERTIFICATE-----\n";
  EXPECT_FALSE(net::addTrustedRoots(machine_.root(), garbage, &error));
  const auto empty = folder / "empty.pem";
  std::ofstream(empty) << "nothing here\n";
  EXPECT_FALSE(net::addTrustedRoots(machine_.root(), empty, &error));
  EXPECT_FALSE(net::addTrustedRoots(machine_.root(), folder / "missing.pem", &error));
  // None of the failed attempts may leave a root behind.
  EXPECT_TRUE(net::listTrustedRoots(machine_.root()).empty());

  const auto added = net::addTrustedRoots(machine_.root(), credentials.caCertificate, &error);
  ASSERT_TRUE(added) << error;
  ASSERT_EQ(added->size(), 1u);
  // The fingerprint is the SHA-256 digest written as 64 hex characters.
  EXPECT_EQ((*added)[0].sha256.size(), 64u);
  EXPECT_NE((*added)[0].subject.find("CN=nxconfigsvc test CA"), std::string::npos) << (*added)[0].subject;

  // Adding it again keeps one copy.
  ASSERT_TRUE(net::addTrustedRoots(machine_.root(), credentials.caCertificate, &error));
  const auto listed = net::listTrustedRoots(machine_.root());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].sha256, (*added)[0].sha256);
  // Only the length of the expiry text is compared, which fixes its date, time and UTC layout
  // without depending on when the test CA expires.
  EXPECT_EQ(listed[0].notAfter.size(), std::string("2036-01-01 00:00:00 UTC").size());
}

}  // namespace
