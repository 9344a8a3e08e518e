// The program's configuration service call end to end: the built tool on a machine of the
// test's own, talking HTTPS on loopback to the reference service (nxconfigsvc) or to nothing,
// with the machine's trust and service origin set through nxmachine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ConfigServiceProcess.h"
#include "ToolRun.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kEnd = "OOBE v3 Rollback - End  -------------------------------------";
constexpr const char* kCallFailed = "WS config check failed. Error code:";
constexpr const char* kDocument =
    "<ConfigurationSettings><Site name=\"default\"><Lang name=\"en-us\"><Build id=\"5678\">32</Build></Lang></Site>"
    "</ConfigurationSettings>\n";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ConfigCheckProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nx::test::nxmachine("init"), 0);
    const std::string substitute = "\"HKLM\\SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\"";
    ASSERT_EQ(nx::test::nxmachine("reg add " + substitute + " /v affid /t REG_SZ /d 1234-5678 /f"), 0);
    ASSERT_EQ(nx::test::nxmachine("reg add " + substitute + " /v Lang /t REG_SZ /d en-us /f"), 0);
    ASSERT_EQ(nx::test::nxmachine("reg add " + substitute + " /v version2 /t REG_SZ /d 10.5 /f"), 0);
    ASSERT_EQ(nx::test::nxmachine("logging file Severity=1"), 0);
    std::filesystem::create_directories(scratch() / "docs");
    std::ofstream(scratch() / "docs" / "1234-10.5.xml", std::ios::binary) << kDocument;
  }

  std::filesystem::path scratch() const { return machine_.machine().parent_path(); }

  // nxconfigsvc with `options`; the machine trusts its test CA unless told not to, and
  // names it (or `host` on its port) as the service origin.
  std::unique_ptr<nx::test::ConfigServiceProcess> startService(const std::vector<std::string>& options,
                                                               bool trust = true,
                                                               const std::string& host = "127.0.0.1") {
    auto args = options;
    args.insert(args.begin(), {"--documents", (scratch() / "docs").string()});
    auto service = std::make_unique<nx::test::ConfigServiceProcess>(scratch() / "state", args);
    if (trust) {
      EXPECT_EQ(nx::test::nxmachine("trust add '" + service->caCertificate().string() + "'"), 0);
    }
    EXPECT_EQ(nx::test::nxmachine("service set https://" + host + ":" + std::to_string(service->port())), 0);
    return service;
  }

  std::string registrySnapshot(const std::string& name) {
    const auto file = scratch() / (name + ".reg");
    EXPECT_EQ(nx::test::nxmachine("reg export 'HKLM\\SOFTWARE' '" + file.string() + "' /y"), 0);
    return readFile(file);
  }

  // Runs the tool; it must exit 0 and leave the registry as it found it.
  std::string runUnchanged() {
    const std::string before = registrySnapshot("before");
    EXPECT_EQ(nx::test::nxocrollback(), 0);
    EXPECT_EQ(registrySnapshot("after"), before);
    const std::string log = machine_.logText();
    EXPECT_THAT(log, HasSubstr("Invoking secure method with CSoapWininet client ConfigCheckEx"));
    EXPECT_THAT(log, HasSubstr(kEnd));
    return log;
  }

  nx::test::UserMachine machine_;
};

TEST_F(ConfigCheckProgramTest, FetchesTheDocumentFromTheService) {
  auto service = startService({});
  EXPECT_EQ(nx::test::nxocrollback(), 0);
  const std::string log = machine_.logText();
  EXPECT_THAT(log, HasSubstr("ConfigCheckEx: hResult0 bResult :0"));
  EXPECT_THAT(log, Not(HasSubstr(kCallFailed)));
  EXPECT_THAT(log, Not(HasSubstr("ConfigCheckEx: NULL config xml")));
  const auto lines = service->requestLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("1234"));
  EXPECT_THAT(lines[0], HasSubstr("10.5"));
  EXPECT_THAT(lines[0], HasSubstr("1234-10.5.xml"));
}

TEST_F(ConfigCheckProgramTest, AServiceWithoutADocumentGivesNoConfigXml) {
  std::filesystem::remove(scratch() / "docs" / "1234-10.5.xml");
  auto service = startService({});
  const std::string log = runUnchanged();
  EXPECT_THAT(log, HasSubstr("ConfigCheckEx: NULL config xml"));
  EXPECT_THAT(log, HasSubstr(std::string(kCallFailed) + "10"));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> options;
  bool trust;
  std::string host;
  std::string code;  // the run's error code in decimal
};

class ConfigCheckFailures : public ConfigCheckProgramTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConfigCheckFailures, EndWithTheCallsCodeAndLeaveTheRegistryAlone) {
  const FailureCase& c = GetParam();
  std::vector<std::string> options = c.options;
  for (auto& option : options) {
    if (option == "HUGE_BODY") {
      // Blank text inside the body: the reader keeps none of it, so only the size limit
      // stops the response.
      option = (scratch() / "huge.xml").string();
      std::ofstream out(option, std::ios::binary);
      out << "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
      const std::string blanks(1 << 20, ' ');
      for (int i = 0; i < 65; ++i) out << blanks;
      out << "</soap:Body></soap:Envelope>";
    }
  }
  if (c.host == "other.test") {
    const auto etc = machine_.machine() / "drive_c" / "Windows" / "System32" / "drivers" / "etc";
    std::filesystem::create_directories(etc);
    std::ofstream(etc / "hosts", std::ios::binary) << "127.0.0.1 other.test\n";
  }
  auto service = startService(options, c.trust, c.host);
  const std::string log = runUnchanged();
  EXPECT_THAT(log, HasSubstr(std::string(kCallFailed) + c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Services, ConfigCheckFailures,
    ::testing::Values(FailureCase{"UnknownCertificateAuthority", {}, false, "127.0.0.1", "2147500037"},
                      FailureCase{"CertificateForAnotherHostName", {}, true, "other.test", "2147500037"},
                      FailureCase{"ServerFault", {"--status", "500"}, true, "127.0.0.1", "2147500037"},
                      // The service's own page is well-formed: the message layer, not the reader, refuses it.
                      FailureCase{"HtmlNotFoundPage", {"--status", "404"}, true, "127.0.0.1", "2147500037"},
                      FailureCase{"DroppedConnection", {"--close"}, true, "127.0.0.1", "2147500037"},
                      FailureCase{"OversizedBody", {"--body", "HUGE_BODY"}, true, "127.0.0.1", "2147500037"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigCheckProgramTest, AnUnreachablePortEndsTheRunWithTheCallsCode) {
  // A port that was free a moment ago: nothing listens there.
  int port = 0;
  {
    auto service = startService({});
    port = service->port();
  }
  ASSERT_EQ(nx::test::nxmachine("service set https://127.0.0.1:" + std::to_string(port)), 0);
  const std::string log = runUnchanged();
  EXPECT_THAT(log, HasSubstr("ConfigCheckEx: hResult-2147467259 bResult :0"));
  EXPECT_THAT(log, HasSubstr(std::string(kCallFailed) + "2147500037"));
}

TEST_F(ConfigCheckProgramTest, AStalledServiceEndsTheRunAfterTheMachinesReceiveTimeout) {
  // The machine's WinInet settings shorten the 30 s default, as an administrator would.
  ASSERT_EQ(nx::test::nxmachine("reg add \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\""
                                " /v ReceiveTimeout /t REG_DWORD /d 300 /f"),
            0);
  auto service = startService({"--delay", "5000"});
  const std::string log = runUnchanged();
  EXPECT_THAT(log, HasSubstr("ConfigCheckEx: hResult-2147467259 bResult :0"));
  EXPECT_THAT(log, HasSubstr(std::string(kCallFailed) + "2147500037"));
}

}  // namespace
