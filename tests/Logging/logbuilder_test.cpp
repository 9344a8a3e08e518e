// The default logger builder: which logger kind it asks for, and how it builds one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "DefaultLogBuilder.h"
#include "RegKey.h"
#include "RegKeyObfuscated.h"
#include "RegistryLocker.h"
#include "TempMachine.h"
#include "fake_loggers.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"

namespace {

using ETWLogging::CDefaultLogBuilder;
using ETWLogging::CLoggingIf;
using ::testing::ElementsAre;

// The kinds the builder asked for, and the loggers it got, for one test at a time.
struct Kinds {
  // These fields are static so that the factory functions handed to the builder, which take no
  // arguments, can read the current test's settings. The fixture constructor resets every field.
  static inline std::vector<std::string> asked;
  static inline nx::test::LoggerJournal* journal = nullptr;
  static inline bool extended = true;
  static inline DWORD initExResult = 0;
  static inline DWORD initResult = 0;

  // An extended fake takes both an InitEx result and an Init result, while a plain fake takes only
  // the Init result.
  static CLoggingIf* make() {
    if (extended) {
      auto* logger = new nx::test::FakeExtendedLogger(*journal);
      logger->initExResult = initExResult;
      logger->initResult = initResult;
      return logger;
    }
    auto* logger = new nx::test::FakePlainLogger(*journal);
    logger->initResult = initResult;
    return logger;
  }
  // Records that the builder asked for a file logger, so tests can check which kind was chosen.
  static CLoggingIf* file() {
    asked.push_back("file");
    return make();
  }
  static CLoggingIf* etw() {
    asked.push_back("etw");
    return make();
  }
};

class LogBuilderTest : public nx::test::MachineTest {
 protected:
  LogBuilderTest() {
    Kinds::asked.clear();
    Kinds::journal = &journal;
    Kinds::extended = true;
    Kinds::initExResult = 0;
    Kinds::initResult = 0;
  }
  // The fixture owns whatever the builder stored in built.
  ~LogBuilderTest() override { delete built; }

  bool build(DWORD mechanism, Granite::CRegKey* source = nullptr) {
    // The factories are passed in the order file, then etw.
    CDefaultLogBuilder builder({&Kinds::file, &Kinds::etw});
    // Passes session, group, host and mechanism, and receives the logger through built. A null
    // source means the Logging key is read.
    return builder.BuildEx(u"Session", u"Group", nullptr, u"Host", mechanism, built, source);
  }

  nx::test::LoggerJournal journal;
  CLoggingIf* built = nullptr;
};

// What "Logging Mechanism" holds in the registry.
struct MechanismCase {
  const char* name;
  bool keyExists;
  std::optional<DWORD> obfuscatedValue;  // written in the protected format
  std::optional<DWORD> plainValue;       // written as a plain REG_DWORD
  DWORD mechanism;                       // the caller's argument
  const char* expected;
};

class LoggingMechanismTest : public LogBuilderTest,
                             public ::testing::WithParamInterface<MechanismCase> {};

TEST_P(LoggingMechanismTest, ChoosesTheLoggerKind) {
  const MechanismCase& c = GetParam();
  // A case may create the key without a value, or write the value through the same key class the
  // builder reads with.
  if (c.keyExists) {
    Granite::CObfuscatedRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging"), 0);
    if (c.obfuscatedValue) {
      ASSERT_EQ(key.SetDWORDValue(u"Logging Mechanism", *c.obfuscatedValue), 0);
    }
  }
  // Here the value is written through the ordinary key class instead.
  if (c.plainValue) {
    Granite::CRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging"), 0);
    ASSERT_EQ(key.SetDWORDValue(u"Logging Mechanism", *c.plainValue), 0);
  }
  EXPECT_TRUE(build(c.mechanism));
  EXPECT_THAT(Kinds::asked, ElementsAre(c.expected));
}

// Only a registry value of 1 selects file. Caller mechanism 1 forces file, and caller 2 still
// reads the registry. A value written with the ordinary key class is not read, so that case gets
// etw.
INSTANTIATE_TEST_SUITE_P(
    Registry, LoggingMechanismTest,
    ::testing::Values(MechanismCase{"NoKey", false, {}, {}, 0, "etw"},
                      MechanismCase{"ValueAbsent", true, {}, {}, 0, "etw"},
                      MechanismCase{"Zero", true, 0u, {}, 0, "etw"},
                      MechanismCase{"One", true, 1u, {}, 0, "file"},
                      MechanismCase{"Two", true, 2u, {}, 0, "etw"},
                      MechanismCase{"PlainDwordIsNotRead", false, {}, 1u, 0, "etw"},
                      MechanismCase{"CallerForcesFile", false, {}, {}, 1, "file"},
                      MechanismCase{"CallerForcesFileOverZero", true, 0u, {}, 1, "file"},
                      MechanismCase{"CallerTwoReadsRegistry", true, 1u, {}, 2, "file"}),
    [](const ::testing::TestParamInfo<MechanismCase>& info) { return info.param.name; });

// The Logging key says 0, while the given source says 1; file is chosen, so the source was read.
TEST_F(LogBuilderTest, AGivenRegistrySourceIsReadInsteadOfTheLoggingKey) {
  Granite::CObfuscatedRegKey logging;
  ASSERT_EQ(logging.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging"), 0);
  ASSERT_EQ(logging.SetDWORDValue(u"Logging Mechanism", 0), 0);
  Granite::CObfuscatedRegKey source;
  ASSERT_EQ(source.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Elsewhere"), 0);
  ASSERT_EQ(source.SetDWORDValue(u"Logging Mechanism", 1), 0);
  EXPECT_TRUE(build(0, &source));
  EXPECT_THAT(Kinds::asked, ElementsAre("file"));
}

// A registry that another program keeps locked hides "Logging Mechanism"; the file log is
// kept then, so the run still leaves records. A lock that lets reads through changes nothing.
TEST_F(LogBuilderTest, ARegistryLockedByAnotherProgramKeepsTheFileLog) {
  using nx::test::RegistryLocker;
  {
    Granite::CObfuscatedRegKey logging;
    ASSERT_EQ(logging.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging"), 0);
    ASSERT_EQ(logging.SetDWORDValue(u"Logging Mechanism", 0), 0);
  }
  // The connection is reset so that the build opens a fresh one and meets the lock.
  nx::registry::resetConnection();
  const auto database = nx::machine::registryPath(machine_.root());
  {
    // While only writers are locked out, the value 0 is still read, so etw is chosen.
    RegistryLocker locker(database, RegistryLocker::Shuts::Writers);
    ASSERT_TRUE(locker.holding());
    EXPECT_TRUE(build(0));
  }
  nx::registry::resetConnection();  // the next neighbour takes the database for itself
  {
    // This lock blocks everyone, and after the 100 ms wait budget the value stays hidden, so file
    // is kept.
    RegistryLocker locker(database, RegistryLocker::Shuts::Everyone);
    ASSERT_TRUE(locker.holding());
    nx::registry::setLockWaitBudget(std::chrono::milliseconds(100));
    // The first logger is deleted and built is cleared, because building into a pointer that is
    // not null is refused.
    delete built;
    built = nullptr;
    EXPECT_TRUE(build(0));
  }
  nx::registry::resetConnection();  // and the budget starts afresh
  EXPECT_THAT(Kinds::asked, ElementsAre("etw", "file"));
}

TEST_F(LogBuilderTest, ABuiltLoggerIsInitialisedWithTheArgumentsAndReferenced) {
  ASSERT_TRUE(build(0));
  ASSERT_NE(built, nullptr);
  // InitEx receives session, group and host, and the logger is referenced once.
  EXPECT_THAT(journal.initArguments, ElementsAre(u"InitEx|Session|Group|Host"));
  EXPECT_EQ(journal.addRefs, 1);
}

TEST_F(LogBuilderTest, AFailedInitExFallsBackToInit) {
  Kinds::initExResult = 87;
  ASSERT_TRUE(build(0));
  // When InitEx fails, Init is called next with only group and host.
  EXPECT_THAT(journal.initArguments, ElementsAre(u"InitEx|Session|Group|Host", u"Init|Group|Host"));
}

TEST_F(LogBuilderTest, APlainLoggerIsInitialisedWithInit) {
  Kinds::extended = false;
  ASSERT_TRUE(build(0));
  EXPECT_THAT(journal.initArguments, ElementsAre(u"Init|Group|Host"));
}

TEST_F(LogBuilderTest, ALoggerThatCannotBeInitialisedIsDestroyedAndTheBuildFails) {
  Kinds::initExResult = 87;
  Kinds::initResult = 87;
  // When both InitEx and Init fail, the logger is destroyed once, is never referenced, and the
  // output stays null.
  EXPECT_FALSE(build(0));
  EXPECT_EQ(built, nullptr);
  EXPECT_EQ(journal.destroyed, 1);
  EXPECT_EQ(journal.addRefs, 0);
}

TEST_F(LogBuilderTest, RefusesToOverwriteALoggerOrToUseEmptyNames) {
  CDefaultLogBuilder builder({&Kinds::file, &Kinds::etw});
  nx::test::FakePlainLogger existing(journal);
  CLoggingIf* out = &existing;
  // An output that already holds a logger is refused and left unchanged.
  EXPECT_FALSE(builder.Build(u"G", nullptr, nullptr, 0, out, nullptr));
  EXPECT_EQ(out, &existing);

  out = nullptr;
  // An empty group or an empty third name is refused before any factory is called.
  EXPECT_FALSE(builder.Build(u"", nullptr, nullptr, 0, out, nullptr));
  EXPECT_FALSE(builder.Build(u"G", nullptr, u"", 0, out, nullptr));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(Kinds::asked.empty());  // refused before a logger was made

  // Null names are allowed: the logger decides.
  EXPECT_TRUE(builder.Build(nullptr, nullptr, nullptr, 0, out, nullptr));
  // On success the caller owns the logger it got.
  delete out;
}

TEST_F(LogBuilderTest, AKindThatCannotBeMadeFailsTheBuild) {
  // When both factories return null, the build fails and the output stays null.
  CDefaultLogBuilder builder({[]() -> CLoggingIf* { return nullptr; },
                              []() -> CLoggingIf* { return nullptr; }});
  CLoggingIf* out = nullptr;
  EXPECT_FALSE(builder.BuildEx(nullptr, u"G", nullptr, nullptr, 0, out, nullptr));
  EXPECT_EQ(out, nullptr);
}

}  // namespace
