// A rollback run over a configuration document. In process, the service call is a test
// double that answers the document and everything after it is real; as a program, the built
// tool fetches the document from the reference service on loopback. The stored values are
// read back with `nxmachine reg export`, as a support engineer would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ConfigServiceProcess.h"
#include "LogCapture.h"
#include "NxOCRollBack.h"
#include "TempMachine.h"
#include "ToolRun.h"
#include "nxwin/com.h"
#include "nxwin/text.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using nx::test::Record;

const std::string kSubstitute = "\"HKLM\\SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\"";

// `nxmachine reg export` of the ConfigCheck key into `file`, as UTF-8 text.
std::string exportConfigCheck(const std::filesystem::path& file) {
  EXPECT_EQ(nx::test::nxmachine("reg export \"HKLM\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\" '" +
                                file.string() + "' /y"),
            0);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  if (!units.empty() && units.front() == u'\xFEFF') units.erase(0, 1);
  return nx::text::toUtf8(units);
}

class ConfigDocumentRunTest : public nx::test::MachineTest {
 protected:
  void SetUp() override {
    // The suite: affiliate 1234, build 5678, language en-us, OOBEv3 on.
    ASSERT_EQ(nx::test::nxmachine("reg add " + kSubstitute + " /v affid /t REG_SZ /d 1234-5678 /f"), 0);
    ASSERT_EQ(nx::test::nxmachine("reg add " + kSubstitute + " /v Lang /t REG_SZ /d en-us /f"), 0);
    ASSERT_EQ(nx::test::nxmachine("reg add " + kSubstitute + " /v version2 /t REG_SZ /d 10.5 /f"), 0);
    ASSERT_EQ(nx::test::nxmachine("reg add \"HKLM\\SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams\""
                                  " /v OCEnable /t REG_SZ /d 1 /f /reg:64"),
              0);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override { CoUninitialize(); }

  // One run whose service call answers `document`; the switch itself is recorded, not run.
  OpResult run(const std::u16string& document) {
    RollbackCollaborators c = RollbackCollaborators::real();
    c.windowsVersionCode = [] { return DWORD{11}; };
    c.configCheckEx = [this, document](int affId, std::u16string version) {
      served_.push_back({affId, version});
      return OpTextResult{true, document, 0};
    };
    c.enableOneClick = [this](OpResult& r) {
      ++enables_;
      r = OpResult{true, true, 0};
    };
    c.disableOneClick = [this](OpResult& r) {
      ++disables_;
      r = OpResult{true, true, 0};
    };
    CNxOCRollback rollback(std::move(c));
    OpResult result;
    rollback.ExecuteRollBack(result);
    return result;
  }

  std::string exported() { return exportConfigCheck(machine_.root() / "configcheck.reg"); }

  static Record rollbackRecord(DWORD severity, DWORD line, const std::u16string& text) {
    return Record{severity, line, u"CNxOCRollback::ExecuteRollBack", u"NxOCRollBack", text};
  }

  struct Served {
    int affId;
    std::u16string version;
  };
  std::vector<Served> served_;
  int enables_ = 0;
  int disables_ = 0;
  nx::test::LogCapture log_;
};

TEST_F(ConfigDocumentRunTest, DocumentValuesDecideTheSwitchAndStayForLaterRuns) {
  // This build's number lacks bit 0x20: the web master says off while the suite is on.
  const OpResult first = run(
      u"<?xml version=\"1.0\" encoding=\"utf-16\"?>"
      u"<ConfigurationSettings>"
      u"<Site id=\"default\" value=\"32\"><RetryPassword NumTries=\"3\"/>"
      u"<FireCorePassThru enabled=\"1\"/></Site>"
      u"<Site id=\"1\" value=\"32\"><Build id=\"5678\" value=\"1\"/><Build id=\"9999\" value=\"33\"/>"
      u"<Lang lcid=\"2057\" value=\"32\"/></Site>"
      u"<Site id=\"3\" value=\"0\"/>"
      u"</ConfigurationSettings>");
  EXPECT_TRUE(first.succeeded);
  ASSERT_EQ(served_.size(), 1u);
  EXPECT_EQ(served_[0].affId, 1234);
  EXPECT_EQ(served_[0].version, u"10.5");
  EXPECT_EQ(disables_, 1);
  EXPECT_EQ(enables_, 0);
  EXPECT_THAT(log_.records(),
              Contains(rollbackRecord(1, 157, u"OOBEv3 Web master flag value: 0")));

  EXPECT_EQ(exported(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\de]\r\n"
            "\"default\"=dword:00000000\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\default]\r\n"
            "\"RetryPassword\"=dword:00000003\r\n"
            "\"FireCorePassThru\"=dword:00000001\r\n"
            "\"default\"=dword:00000020\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\en-GB]\r\n"
            "\"default\"=dword:00000020\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\en-us]\r\n"
            "\"default\"=dword:00000020\r\n"
            "\"5678\"=dword:00000001\r\n"
            "\"9999\"=dword:00000021\r\n\r\n");

  // A later document names only this build, now on: the rest stays, and the flags agree.
  log_.clear();
  const OpResult second = run(
      u"<ConfigurationSettings><Site id=\"1\" value=\"32\"><Build id=\"5678\" value=\"33\"/>"
      u"</Site></ConfigurationSettings>");
  EXPECT_TRUE(second.succeeded);
  EXPECT_EQ(disables_, 1);
  EXPECT_EQ(enables_, 0);
  EXPECT_THAT(log_.records(),
              Contains(rollbackRecord(1, 157, u"OOBEv3 Web master flag value: 1")));
  EXPECT_THAT(log_.records(),
              Contains(rollbackRecord(1, 161, u"OOBEv3 Web master and local flag are same  - do nothing!")));
  const std::string after = exported();
  EXPECT_NE(after.find("\"5678\"=dword:00000021\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\"9999\"=dword:00000021\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\"RetryPassword\"=dword:00000003\r\n"), std::string::npos) << after;
}

// Garbage from the service writes nothing, and the values of earlier runs decide.
TEST_F(ConfigDocumentRunTest, TextThatIsNotXmlLeavesTheDecisionToEarlierValues) {
  run(u"<ConfigurationSettings><Site id=\"1\" value=\"0\"/></ConfigurationSettings>");
  EXPECT_EQ(disables_, 1);
  const std::string before = exported();
  log_.clear();
  const OpResult r = run(u"<html><body>Service Unavailable");
  EXPECT_TRUE(r.succeeded);
  EXPECT_EQ(exported(), before);
  EXPECT_EQ(disables_, 2);
  EXPECT_THAT(log_.records(),
              Contains(rollbackRecord(1, 157, u"OOBEv3 Web master flag value: 0")));
  EXPECT_THAT(log_.records(), Not(Contains(rollbackRecord(
                                  4, 145, u"Config Check Parsign XML failed. Error code:5"))));
}

// The built tool over HTTPS: the reference service serves the document, the tool stores it
// and compares the flag it derives with the suite's own state (off here, as is the flag).
TEST(ConfigDocumentProgramTest, TheServicesDocumentLandsInTheRegistryAndDecides) {
  nx::test::UserMachine machine;
  ASSERT_EQ(nx::test::nxmachine("init"), 0);
  ASSERT_EQ(nx::test::nxmachine("reg add " + kSubstitute + " /v affid /t REG_SZ /d 1234-5678 /f"), 0);
  ASSERT_EQ(nx::test::nxmachine("reg add " + kSubstitute + " /v Lang /t REG_SZ /d en-us /f"), 0);
  ASSERT_EQ(nx::test::nxmachine("reg add " + kSubstitute + " /v version2 /t REG_SZ /d 10.5 /f"), 0);
  ASSERT_EQ(nx::test::nxmachine("logging file Severity=1"), 0);
  const auto scratch = machine.machine().parent_path();
  std::filesystem::create_directories(scratch / "docs");
  std::ofstream(scratch / "docs" / "1234-10.5.xml", std::ios::binary)
      << "<ConfigurationSettings><Site id=\"1\" value=\"32\"><Build id=\"5678\" value=\"1\"/>"
         "</Site><Site id=\"default\"><InvalidPassword NumTries=\"4\"/></Site></ConfigurationSettings>";
  nx::test::ConfigServiceProcess service(scratch / "state", {"--documents", (scratch / "docs").string()});
  ASSERT_EQ(nx::test::nxmachine("trust add '" + service.caCertificate().string() + "'"), 0);
  ASSERT_EQ(nx::test::nxmachine("service set https://127.0.0.1:" + std::to_string(service.port())), 0);

  EXPECT_EQ(nx::test::nxocrollback(), 0);
  EXPECT_EQ(exportConfigCheck(scratch / "configcheck.reg"),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\default]\r\n"
            "\"InvalidPassword\"=dword:00000004\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvex\\ZHQ\\OEM\\ConfigCheck\\en-us]\r\n"
            "\"default\"=dword:00000020\r\n"
            "\"5678\"=dword:00000001\r\n\r\n");
  const std::string log = machine.logText();
  EXPECT_THAT(log, HasSubstr("CNxOCRollback::parseXMLLoad XML Successful"));
  EXPECT_THAT(log, HasSubstr("Current Oobev3 state: 0"));
  EXPECT_THAT(log, HasSubstr("OOBEv3 Web master flag value: 0"));
  EXPECT_THAT(log, HasSubstr("OOBEv3 Web master and local flag are same  - do nothing!"));
}

}  // namespace
