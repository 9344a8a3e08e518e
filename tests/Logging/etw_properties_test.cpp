// Where the ETW logger's provider GUID comes from: the default "KTV" logging session, or
// a logging session described in the registry, whose protected values are read through
// CObfuscatedRegKey.
#include <gtest/gtest.h>

#include <functional>

#include "DefaultLogBuilder.h"
#include "ETWAppProperties.h"
#include "ETWLogging.h"
#include "EtwEvents.h"
#include "RegKey.h"
#include "RegKeyObfuscated.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace {

using ETWLogging::internal::ETWAppProperties;

// These are test GUIDs for the described session's id and provider.
constexpr GUID kSessionId = {0x12345678, 0x1111, 0x2222, {1, 1, 2, 2, 3, 3, 4, 4}};
constexpr GUID kCustomProvider = {0x87654321, 0x3333, 0x4444, {5, 5, 6, 6, 7, 7, 8, 8}};

// Each described logging session lives under its own key named after the session.
std::u16string sessionKey(const char16_t* name) { return std::u16string(u"SOFTWARE\\Norvex.logging\\") + name; }

// What a described logging session holds; a test removes pieces of it.
struct Description {
  // The defaults form a complete description, and each test case removes one piece of it.
  bool session = true, provider = true, controller = true;
  std::optional<std::u16string> logPath, etlPath;
  std::optional<std::u16string> controllerPath = u"C:\\Program Files\\Norvex\\nxlogctl.exe";
  std::optional<std::u16string> ownerMutex = u"Global\\Described";
  std::optional<std::vector<BYTE>> sessionGuid = bytesOf(kSessionId);
  std::optional<std::u16string> sessionName = u"Norvex.Described";
  std::optional<std::vector<BYTE>> providerGuid = bytesOf(kCustomProvider);

  // These are the GUID's 16 bytes in memory order, which is how the binary values store it.
  static std::vector<BYTE> bytesOf(const GUID& g) {
    const auto* p = reinterpret_cast<const BYTE*>(&g);
    return {p, p + sizeof g};
  }
};

void writeDescription(const char16_t* name, const Description& d) {
  const std::u16string base = sessionKey(name);
  Granite::CObfuscatedRegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, base.c_str()), ERROR_SUCCESS);
  if (d.logPath) key.SetStringValue(u"Log Path", d.logPath->c_str());
  if (d.etlPath) key.SetStringValue(u"ETL Path", d.etlPath->c_str());
  // A subkey is created only when it is present. Removing a subkey therefore drops all of its
  // values with it.
  auto sub = [&](bool present, const char16_t* subkey, const std::function<void(Granite::CRegKey&)>& fill) {
    if (!present) return;
    Granite::CObfuscatedRegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, (base + u"\\" + subkey).c_str()), ERROR_SUCCESS);
    fill(k);
  };
  sub(d.controller, u"Controller", [&](Granite::CRegKey& k) {
    if (d.controllerPath) k.SetStringValue(u"Controller Path", d.controllerPath->c_str());
    if (d.ownerMutex) k.SetStringValue(u"Owner Mutex Name", d.ownerMutex->c_str());
  });
  sub(d.session, u"Session", [&](Granite::CRegKey& k) {
    if (d.sessionGuid) k.SetBinaryValue(u"Session ID Guid", d.sessionGuid->data(), d.sessionGuid->size());
    if (d.sessionName) k.SetStringValue(u"Session Name", d.sessionName->c_str());
  });
  sub(d.provider, u"Provider", [&](Granite::CRegKey& k) {
    if (d.providerGuid) k.SetBinaryValue(u"Provider Guid", d.providerGuid->data(), d.providerGuid->size());
  });
}

using EtwPropertiesTest = nx::test::MachineTest;

TEST_F(EtwPropertiesTest, DefaultsWithoutASessionKey) {
  ETWAppProperties p;
  // A null name means the default "KTV" session, whose values are built in.
  ASSERT_EQ(p.Init(nullptr), ERROR_SUCCESS);
  EXPECT_EQ(p.LoggingSessionName(), u"KTV");
  EXPECT_EQ(p.ProgramDataPath(), u"C:\\ProgramData");
  EXPECT_EQ(p.ProviderGuid(), nx::test::kToolProvider);
  const GUID sessionId = {0x491FB070, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
  EXPECT_EQ(p.SessionIdGuid(), sessionId);
  EXPECT_EQ(p.TraceSessionName(), u"Norvex.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}");
  EXPECT_EQ(p.OwnerMutexName(), u"Global\\Norvex.{0696D115-BE52-46c3-BFEE-D73A305B6581}");
  // The ETL folder sits inside the log folder, and the ETL file sits inside the ETL folder.
  EXPECT_EQ(p.LogFolder(), u"C:\\ProgramData\\Norvex\\NXLOGS");
  EXPECT_EQ(p.EtlFolder(), u"C:\\ProgramData\\Norvex\\NXLOGS\\ETW");
  EXPECT_EQ(p.EtlFile(), u"C:\\ProgramData\\Norvex\\NXLOGS\\ETW\\nxlogs.etl");
  EXPECT_EQ(p.RegistryRoot(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(p.BaseKeyPath(), u"SOFTWARE\\Norvex\\Logging");
  EXPECT_EQ(p.ControllerKeyPath(), u"SOFTWARE\\Norvex\\Logging\\Controller");
  EXPECT_EQ(p.ProviderKeyPath(), u"SOFTWARE\\Norvex\\Logging\\Provider");
  // A second Init on the same object is refused.
  EXPECT_EQ(p.Init(nullptr), ERROR_INVALID_PARAMETER) << "filled once";

  ETWAppProperties lowerCase;
  EXPECT_EQ(lowerCase.Init(u"ktv"), ERROR_SUCCESS) << "the default name compares without case";
  ETWAppProperties other;
  EXPECT_EQ(other.Init(u"Other"), ERROR_INVALID_PARAMETER) << "neither described nor the default";
  std::u16string path;
  // The key path is built from the given name even after Init failed.
  other.GetSessionKeyPath(path, u"Provider");
  EXPECT_EQ(path, u"SOFTWARE\\Norvex.logging\\Other\\Provider");
}

TEST_F(EtwPropertiesTest, ADescribedSessionIsReadFromItsProtectedValues) {
  Description d;
  // The ETL path is appended to the ProgramData path, so the file becomes ProgramData plus
  // "\Elsewhere\ETW\nxlogs.etl".
  d.etlPath = u"\\Elsewhere\\ETW";
  writeDescription(u"Described", d);
  ETWAppProperties p;
  ASSERT_EQ(p.Init(u"Described"), ERROR_SUCCESS);
  EXPECT_EQ(p.ProviderGuid(), kCustomProvider);
  EXPECT_EQ(p.SessionIdGuid(), kSessionId);
  EXPECT_EQ(p.TraceSessionName(), u"Norvex.Described");
  EXPECT_EQ(p.OwnerMutexName(), u"Global\\Described");
  EXPECT_EQ(p.ControllerPath(), u"C:\\Program Files\\Norvex\\nxlogctl.exe");
  // With no Log Path, the default log folder is used.
  EXPECT_EQ(p.LogFolder(), u"C:\\ProgramData\\Norvex\\NXLOGS") << "Log Path is optional";
  EXPECT_EQ(p.EtlFile(), u"C:\\ProgramData\\Elsewhere\\ETW\\nxlogs.etl");
  // A described session moves every key path under its own key.
  EXPECT_EQ(p.BaseKeyPath(), sessionKey(u"Described"));
  EXPECT_EQ(p.ProviderKeyPath(), sessionKey(u"Described") + u"\\Provider");
  EXPECT_EQ(p.ControllerKeyPath(), sessionKey(u"Described") + u"\\Controller");
}

TEST_F(EtwPropertiesTest, AnIncompleteDescriptionFails) {
  struct Case {
    const char* what;
    std::function<void(Description&)> remove;
  };
  const Case cases[] = {
      {"no Provider subkey", [](Description& d) { d.provider = false; }},
      {"no Session subkey", [](Description& d) { d.session = false; }},
      {"no Controller subkey", [](Description& d) { d.controller = false; }},
      {"no Controller Path", [](Description& d) { d.controllerPath.reset(); }},
      {"no Owner Mutex Name", [](Description& d) { d.ownerMutex.reset(); }},
      {"no Session Name", [](Description& d) { d.sessionName.reset(); }},
      {"no Provider Guid", [](Description& d) { d.providerGuid.reset(); }},
      {"a Provider Guid of 15 bytes", [](Description& d) { d.providerGuid->pop_back(); }},
  };
  int index = 0;
  for (const auto& c : cases) {
    Description d;
    c.remove(d);
    // The names run BrokenA, BrokenB and so on, so each case writes its own description and no
    // earlier case's values leak into it.
    const std::u16string name = u"Broken" + std::u16string(1, static_cast<char16_t>(u'A' + index++));
    writeDescription(name.c_str(), d);
    ETWAppProperties p;
    // Each piece removed in these cases is required, and losing any one of them makes Init fail.
    EXPECT_EQ(p.Init(name.c_str()), ERROR_INVALID_PARAMETER) << c.what;
  }
}

TEST_F(EtwPropertiesTest, PlainValuesAreNotReadAsProtectedOnes) {
  writeDescription(u"Plain", Description{});
  Granite::CRegKey plain;
  ASSERT_EQ(plain.Open(HKEY_LOCAL_MACHINE, (sessionKey(u"Plain") + u"\\Session").c_str()), ERROR_SUCCESS);
  // A plain value written over the protected Session Name makes the description unreadable, so
  // Init fails.
  ASSERT_EQ(plain.SetStringValue(u"Session Name", u"unprotected"), ERROR_SUCCESS);
  ETWAppProperties p;
  EXPECT_EQ(p.Init(u"Plain"), ERROR_INVALID_PARAMETER);
}

TEST_F(EtwPropertiesTest, ADescribedSessionMovesTheProviderToItsGuid) {
  nx::etw::setWatcherPollInterval(nx::test::kWatcherPoll);
  // A description under the default name "KTV" overrides the built-in provider GUID with the
  // custom one.
  writeDescription(u"KTV", Description{});
  ASSERT_EQ(nx::etw::startSession("Custom", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("Custom", kCustomProvider, 1, 0), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::startSession("Default", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("Default", nx::test::kToolProvider, 1, 0), ERROR_SUCCESS);
  ETWLogging::CETWLogging logger;
  ASSERT_EQ(logger.InitEx(nullptr, u"VaDirEzaveRev", nullptr, nullptr, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(logger.Register(), ERROR_SUCCESS);
  // With both providers enabled at level 1, the event reaches only the session that enables the
  // custom provider.
  logger.LogText(u"f", u"F", 1, 4, u"to the described provider");
  const auto events = nx::test::readLoggerEvents("Custom").events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "to the described provider");
  EXPECT_TRUE(nx::test::readSession("Default").records.empty());
}

TEST_F(EtwPropertiesTest, ADescriptionWithoutItsProviderKeyLeavesNoLogger) {
  Description d;
  d.provider = false;
  writeDescription(u"KTV", d);
  ETWLogging::CDefaultLogBuilder builder;
  ETWLogging::CLoggingIf* logger = nullptr;
  // BuildEx reports failure and leaves the logger pointer null when the default session's
  // description lacks its Provider subkey.
  EXPECT_FALSE(builder.BuildEx(nullptr, u"VaDirEzaveRev", nullptr, nullptr, 0, logger, nullptr));
  EXPECT_EQ(logger, nullptr);
}

}  // namespace
