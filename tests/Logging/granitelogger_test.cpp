// The foundation library's logger: its handler slot and registration messages, the
// debugger-output default handler and the bridge into the process logger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "DefaultLoggingHandler.h"
#include "GraniteLogHandler.h"
#include "GraniteLogger.h"
#include "LogCapture.h"
#include "ProcessLogger.h"
#include "TempMachine.h"
#include "WideFormat.h"

namespace {

using Granite::CLogger;
using nx::test::Record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Holds one delivery to a handler. The defaulted == lets ElementsAre compare whole messages.
struct Message {
  DWORD level;
  DWORD line;
  std::u16string function;
  std::u16string file;
  std::u16string text;
  bool operator==(const Message&) const = default;
};

// Copies the fields into a Record in Record's order, so that gtest can print a mismatched Message
// with Record's printer.
void PrintTo(const Message& m, std::ostream* os) {
  Record r{m.level, m.line, m.function, m.file, m.text};
  nx::test::PrintTo(r, os);
}

class RecordingHandler : public Granite::ILoggingHandler {
 public:
  // The handler receives file before function, but Message stores function first. A null file or
  // function is stored as an empty string.
  void Log(DWORD level, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR text) override {
    messages.push_back({level, line, function ? function : u"", file ? file : u"", text});
    // Notes which handler sat in the slot at the moment of each delivery, so a test can tell
    // whether the receiver was in the slot while it was told.
    slotDuringDelivery.push_back(CLogger::RegisteredHandler());
  }
  std::vector<Message> messages;
  std::vector<Granite::ILoggingHandler*> slotDuringDelivery;
};

// "0x%08X" of a handler, as the registration messages print it.
std::u16string number(const Granite::ILoggingHandler* h) {
  // The pointer is narrowed to unsigned before formatting, so only its low 32 bits are printed.
  return nx::format::format(u"0x%08X",
                            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(h)));
}

// These are the file and function names the logger reports in its own messages.
constexpr const char16_t* kFile = u"Logging\\internal_logging";
constexpr const char16_t* kRegister = u"Granite::CLogger::RegisterHandler";
constexpr const char16_t* kUnregister = u"Granite::CLogger::UnregisterHandler";
// These texts open the refusal messages for the errors 87 and 5023 that the calls return.
const std::u16string kInvalidParameter = u"The parameter is incorrect.\r\n";
const std::u16string kInvalidState =
    u"The group or resource is not in the correct state to perform the requested operation.\r\n";

class GraniteLoggerTest : public nx::test::MachineTest {
 protected:
  // The constructor and the destructor both empty the process-wide slot. Members a and b are
  // destroyed after the destructor body, so by then neither of them is still registered.
  GraniteLoggerTest() { Granite::testing::ResetHandlerSlotForTesting(); }
  ~GraniteLoggerTest() override { Granite::testing::ResetHandlerSlotForTesting(); }

  // Turns on the machine's debugger-output listener and returns what it received.
  void listenToDebugOutput() { std::ofstream(machine_.root() / "debug-output.log").flush(); }
  // Reads the whole listener file in binary, so line endings are compared exactly as written.
  std::string debugOutput() {
    std::ifstream in(machine_.root() / "debug-output.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  RecordingHandler a, b;
};

TEST_F(GraniteLoggerTest, RegisteringIntoAnEmptySlotOrAgainIsSilent) {
  // Registering the same handler again returns 0 and sends no message.
  EXPECT_EQ(CLogger::RegisterHandler(&a), 0u);
  EXPECT_EQ(CLogger::RegisterHandler(&a), 0u);
  EXPECT_EQ(CLogger::RegisteredHandler(), &a);
  EXPECT_THAT(a.messages, IsEmpty());
}

TEST_F(GraniteLoggerTest, RegisteringOverTheDefaultHandlerReplacesItSilently) {
  listenToDebugOutput();
  // The default handler is replaced without any debugger output.
  ASSERT_EQ(CLogger::RegisterHandler(&Granite::CDefaultLoggingHandler::Instance()), 0u);
  EXPECT_EQ(CLogger::RegisterHandler(&a), 0u);
  EXPECT_EQ(CLogger::RegisteredHandler(), &a);
  EXPECT_EQ(debugOutput(), "");
}

TEST_F(GraniteLoggerTest, RegisteringNullIsRefusedWithAMessage) {
  ASSERT_EQ(CLogger::RegisterHandler(&a), 0u);
  EXPECT_EQ(CLogger::RegisterHandler(nullptr), 87u);
  EXPECT_THAT(a.messages, ElementsAre(Message{2, 62, kRegister, kFile,
                                              kInvalidParameter +
                                                  u": Cannot Register (NULL) handler"}));
  EXPECT_EQ(CLogger::RegisteredHandler(), &a);
}

TEST_F(GraniteLoggerTest, RegisteringAnotherHandlerIsRefusedAndTheRegisteredOneIsTold) {
  ASSERT_EQ(CLogger::RegisterHandler(&a), 0u);
  // The request is refused with 5023. Only the registered handler is told, and the rejected one
  // gets nothing.
  EXPECT_EQ(CLogger::RegisterHandler(&b), 5023u);
  EXPECT_THAT(a.messages,
              ElementsAre(Message{2, 72, kRegister, kFile,
                                  kInvalidState + u": Registered Logging Handler " + number(&a) +
                                      u" cannot be replaced with " + number(&b)}));
  EXPECT_THAT(b.messages, IsEmpty());
  EXPECT_EQ(CLogger::RegisteredHandler(), &a);
}

TEST_F(GraniteLoggerTest, UnregisteringTheRegisteredHandlerEmptiesTheSlot) {
  ASSERT_EQ(CLogger::RegisterHandler(&a), 0u);
  // Unregistering the registered handler succeeds and sends no message.
  EXPECT_EQ(CLogger::UnregisterHandler(&a), 0u);
  EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
  EXPECT_THAT(a.messages, IsEmpty());
}

TEST_F(GraniteLoggerTest, UnregisteringNullIsRefusedWithAMessage) {
  ASSERT_EQ(CLogger::RegisterHandler(&a), 0u);
  EXPECT_EQ(CLogger::UnregisterHandler(nullptr), 87u);
  EXPECT_THAT(a.messages, ElementsAre(Message{2, 97, kUnregister, kFile,
                                              kInvalidParameter +
                                                  u": Cannot Unregister (NULL) handler"}));
  EXPECT_EQ(CLogger::RegisteredHandler(), &a);
}

TEST_F(GraniteLoggerTest, UnregisteringWhenNoneIsRegisteredTellsTheRequesterAndLeavesTheSlotEmpty) {
  // With nothing registered, the message goes to the requester itself.
  EXPECT_EQ(CLogger::UnregisterHandler(&a), 5023u);
  EXPECT_THAT(a.messages,
              ElementsAre(Message{2, 107, kUnregister, kFile,
                                  kInvalidState + u": Request to Unregister Logging handler " +
                                      number(&a) + u", but none are registered"}));
  // The requester sat in the slot while it was told, yet the slot is empty again afterwards.
  EXPECT_THAT(a.slotDuringDelivery, ElementsAre(&a));
  EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
}

TEST_F(GraniteLoggerTest, UnregisteringTheWrongHandlerTellsBothAndKeepsTheRegisteredOne) {
  ASSERT_EQ(CLogger::RegisterHandler(&a), 0u);
  EXPECT_EQ(CLogger::UnregisterHandler(&b), 5023u);
  const std::u16string text = kInvalidState +
                              u": Failed to Unregister Logging handler (requested handler " +
                              number(&b) + u" != registered handler " + number(&a) + u")";
  EXPECT_THAT(a.messages, ElementsAre(Message{2, 115, kUnregister, kFile, text}));
  EXPECT_THAT(b.messages, ElementsAre(Message{2, 120, kUnregister, kFile, text}));
  EXPECT_THAT(b.slotDuringDelivery, ElementsAre(&b));
  EXPECT_EQ(CLogger::RegisteredHandler(), &a);
}

TEST_F(GraniteLoggerTest, LogFormatsTheMessageForTheRegisteredHandler) {
  ASSERT_EQ(CLogger::RegisterHandler(&a), 0u);
  // The format is applied before delivery. Level, line, function and file pass through unchanged.
  CLogger::Log(1, u"Src", u"Fn", 12, u"%s=%lu", u"count", DWORD(3));
  EXPECT_THAT(a.messages, ElementsAre(Message{1, 12, u"Fn", u"Src", u"count=3"}));
}

struct DefaultOutputCase {
  DWORD level;
  const char* expected;
};

class DefaultHandlerTest : public GraniteLoggerTest,
                           public ::testing::WithParamInterface<DefaultOutputCase> {};

TEST_P(DefaultHandlerTest, WritesOneDebuggerLinePerLevel) {
  listenToDebugOutput();
  // With nothing registered, Log installs the default handler, which writes one debugger line. %hs
  // takes a narrow string.
  CLogger::Log(GetParam().level, u"Src", u"Ns::Fn", 12, u"went %hs", "wrong");
  EXPECT_EQ(CLogger::RegisteredHandler(), &Granite::CDefaultLoggingHandler::Instance());
  EXPECT_EQ(debugOutput(), GetParam().expected);
}

// Level 0 writes nothing, 1 writes INFO, 2 writes ERROR, and 7 writes UNKNOWN.
INSTANTIATE_TEST_SUITE_P(
    Levels, DefaultHandlerTest,
    ::testing::Values(DefaultOutputCase{0, ""},
                      DefaultOutputCase{1, "Src(12): [INFO]: [Ns::Fn]: went wrong\n"},
                      DefaultOutputCase{2, "Src(12): [ERROR]: [Ns::Fn]: went wrong\n"},
                      DefaultOutputCase{7, "Src(12): [UNKNOWN]: [Ns::Fn]: went wrong\n"}));

// The bridge, with a capture logger as the process logger.
class GraniteBridgeTest : public GraniteLoggerTest {
 protected:
  // Builds the process logger for group "G". The tests below expect the bridge to be registered
  // and held once this returns.
  void buildProcessLogger() {
    ETWLogging::GetProcessLogger(nullptr, u"G", nullptr, nullptr, 0);
  }
  // Captures the records the process logger receives, and its build requests.
  nx::test::LogCapture log;
};

TEST_F(GraniteBridgeTest, MapsFoundationLevelsToSeverities) {
  buildProcessLogger();
  // Each level is also passed as the line, so every record shows its level. The levels map to
  // severities 0→1, 1→1, 2→4, 3→2 and 99→2.
  for (DWORD level : {0u, 1u, 2u, 3u, 99u}) CLogger::Log(level, u"Src", u"Fn", level, u"m");
  EXPECT_THAT(log.records(), ElementsAre(Record{1, 0, u"Fn", u"Src", u"m"},
                                         Record{1, 1, u"Fn", u"Src", u"m"},
                                         Record{4, 2, u"Fn", u"Src", u"m"},
                                         Record{2, 3, u"Fn", u"Src", u"m"},
                                         Record{2, 99, u"Fn", u"Src", u"m"}));
}

TEST_F(GraniteBridgeTest, BeforeTheProcessLoggerExistsTheBridgeDropsMessagesAndBuildsNothing) {
  // Registering the bridge does not build the process logger. A message sent before one exists is
  // dropped, and no build is requested.
  ASSERT_EQ(CLogger::RegisterHandler(&ETWLogging::CGraniteLogHandler::Instance()), 0u);
  CLogger::Log(2, u"Src", u"Fn", 1, u"lost");
  EXPECT_EQ(ETWLogging::PeekProcessLogger(), nullptr);
  EXPECT_THAT(log.buildRequests(), IsEmpty());
}

TEST_F(GraniteBridgeTest, ASecondHandlerIsRefusedAndTheRefusalReachesTheProcessLogger) {
  buildProcessLogger();
  // The refusal is delivered to the registered bridge, which passes it on as severity 4, because
  // level 2 maps to 4.
  EXPECT_EQ(CLogger::RegisterHandler(&a), 5023u);
  const auto* bridge = &ETWLogging::CGraniteLogHandler::Instance();
  EXPECT_THAT(log.records(),
              ElementsAre(Record{4, 72, kRegister, kFile,
                                 kInvalidState + u": Registered Logging Handler " +
                                     number(bridge) + u" cannot be replaced with " +
                                     number(&a)}));
}

TEST_F(GraniteBridgeTest, DestroyingTheBridgeUnregistersTheHeldHandler) {
  buildProcessLogger();
  ETWLogging::LoggerHolder* holder = ETWLogging::PeekProcessLogger();
  ASSERT_NE(holder->handler, nullptr);
  { ETWLogging::CGraniteLogHandler another; }
  EXPECT_EQ(holder->handler, nullptr);
  EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
  EXPECT_THAT(log.records(), IsEmpty());
}

// At exit the holder unregisters the bridge it holds while it still exists, so a refusal
// that the bridge itself receives still reaches the process logger.
TEST_F(GraniteBridgeTest, TearingDownTheHolderUnregistersItsHandlerWhileTheLoggerStillListens) {
  buildProcessLogger();
  auto* bridge = &ETWLogging::CGraniteLogHandler::Instance();
  // This empties the slot directly, while the holder still points at the bridge.
  ASSERT_EQ(CLogger::UnregisterHandler(bridge), 0u);  // the holder still names the bridge
  ASSERT_EQ(CLogger::RegisterHandler(&a), 0u);

  ETWLogging::testing::ResetProcessLoggerForTesting();

  const std::u16string text = kInvalidState +
                              u": Failed to Unregister Logging handler (requested handler " +
                              number(bridge) + u" != registered handler " + number(&a) + u")";
  EXPECT_THAT(a.messages, ElementsAre(Message{2, 115, kUnregister, kFile, text}));
  EXPECT_THAT(log.records(), ElementsAre(Record{4, 120, kUnregister, kFile, text}));
  EXPECT_EQ(CLogger::RegisteredHandler(), &a);
  EXPECT_EQ(ETWLogging::PeekProcessLogger(), nullptr);
}

}  // namespace
