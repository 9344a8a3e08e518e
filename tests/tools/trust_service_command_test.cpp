// `nxmachine trust` and `nxmachine service`.
#include <gtest/gtest.h>

#include <sstream>

#include "NetTestSupport.h"
#include "TempMachine.h"
#include "nxwin/net_machine.h"
#include "service_command.h"
#include "trust_command.h"

namespace {

struct Run {
  int rc;
  std::string out;
  std::string err;
};

// Runs a trust or service command in-process with empty input, and captures rc, output and error
// text.
Run run(nx::tools::CommandFn command, const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  nx::tools::CommandIo io{in, out, err};
  const int rc = command(args, io);
  return {rc, out.str(), err.str()};
}

class TrustServiceCommandTest : public nx::test::MachineTest {};

TEST_F(TrustServiceCommandTest, TrustAddsAndListsRoots) {
  // The test credentials hold a CA certificate and a certificate for 127.0.0.1. Only the CA one is
  // accepted as a root.
  const auto credentials = nx::test::testCredentials(machine_.root().parent_path() / "ca", "127.0.0.1");
  auto listed = run(nx::tools::runTrust, {"list"});
  EXPECT_EQ(listed.rc, 0);
  EXPECT_NE(listed.out.find("No roots"), std::string::npos);

  const auto added = run(nx::tools::runTrust, {"add", credentials.caCertificate.string()});
  ASSERT_EQ(added.rc, 0) << added.err;
  // Adding reports the certificate's subject, and listing then shows it with a sha256 fingerprint.
  EXPECT_NE(added.out.find("Trusted CN=nxconfigsvc test CA,O=nxconfigsvc test"), std::string::npos) << added.out;

  listed = run(nx::tools::runTrust, {"list"});
  EXPECT_NE(listed.out.find("CN=nxconfigsvc test CA"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("sha256 "), std::string::npos);

  const auto refused = run(nx::tools::runTrust, {"add", credentials.certificate.string()});
  EXPECT_EQ(refused.rc, 1);
  EXPECT_NE(refused.err.find("not a CA certificate"), std::string::npos) << refused.err;
  // add without a path, the unknown subcommand remove, and no subcommand all exit with 1.
  EXPECT_EQ(run(nx::tools::runTrust, {"add"}).rc, 1);
  EXPECT_EQ(run(nx::tools::runTrust, {"remove", "x"}).rc, 1);
  EXPECT_EQ(run(nx::tools::runTrust, {}).rc, 1);
}

TEST_F(TrustServiceCommandTest, ServiceSetsShowsAndResetsTheOrigin) {
  auto shown = run(nx::tools::runService, {});
  EXPECT_EQ(shown.rc, 0);
  // With nothing set on the machine, the origin is marked built-in and the registration URL is
  // built on it.
  EXPECT_NE(shown.out.find("(built-in)"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("URL https://activation.norvex.com/activationwizard/registration.asmx"), std::string::npos)
      << shown.out;

  // The host is lower-cased and the trailing slash dropped, so Svc.Test:8443/ is shown as
  // svc.test:8443 and the registration path is appended to it.
  auto set = run(nx::tools::runService, {"set", "https://Svc.Test:8443/"});
  ASSERT_EQ(set.rc, 0) << set.err;
  shown = run(nx::tools::runService, {});
  EXPECT_NE(shown.out.find("https://svc.test:8443 (set on this machine"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("URL https://svc.test:8443/activationwizard/registration.asmx"), std::string::npos)
      << shown.out;

  // A bad origin leaves the one in place.
  const auto bad = run(nx::tools::runService, {"set", "https://svc.test:8443/other/path"});
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.err.find("no user, path or query"), std::string::npos) << bad.err;
  // The rejected set leaves the earlier override in place.
  EXPECT_TRUE(nx::net::serviceOriginOverride());

  ASSERT_EQ(run(nx::tools::runService, {"reset"}).rc, 0);
  EXPECT_FALSE(nx::net::serviceOriginOverride());
  // set without an origin is refused.
  EXPECT_EQ(run(nx::tools::runService, {"set"}).rc, 1);
}

// NX_MACHINE is pointed at a directory that does not exist. Both commands must refuse it without
// creating it, and the variable is then pointed back at this test's machine.
TEST(TrustServiceCommandWithoutMachineTest, RefusesADirectoryThatIsNoMachine) {
  nx::test::TempMachine machine;
  const auto elsewhere = machine.root().parent_path() / "not-a-machine";
  ::setenv("NX_MACHINE", elsewhere.c_str(), 1);
  for (auto command : {nx::tools::runTrust, nx::tools::runService}) {
    const auto result = run(command, {"list"});
    EXPECT_EQ(result.rc, 1);
    EXPECT_NE(result.err.find("is not a machine"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  ::setenv("NX_MACHINE", machine.root().c_str(), 1);
}

}  // namespace
