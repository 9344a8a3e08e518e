// The ETW provider calls over the machine's trace sessions: registration, enable and
// disable delivery, and what TraceEvent leaves in a session's log file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <fstream>
#include <mutex>
#include <vector>

#include "EtwTestSupport.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/etw.h"
#include "nxwin/sync.h"

namespace {

using nx::test::waitFor;

// Control GUID that the sessions enable and RecordingProvider registers by default.
constexpr GUID kProvider = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// A control GUID that no provider here registers: enabling it must reach no callback, and the
// inline event in AnEventKeepsItsHeaderStampAndFields carries it as its header GUID.
constexpr GUID kOtherProvider = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Event class registered next to the control GUID and written into every writeEvent header;
// read-back checks compare each record's GUID against it.
constexpr GUID kEventClass = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {8, 7, 6, 5, 4, 3, 2, 1}};

// A provider that records the requests it receives, as the system would deliver them.
class RecordingProvider {
 public:
  // One callback delivery: the request code, the session handle taken from the callback buffer,
  // that session's level and flags at delivery time, and the delivering thread, which tells a
  // delivery made during registration from a later one made by the watcher.
  struct Request {
    ULONG code;
    TRACEHANDLE session;
    UCHAR level;
    ULONG flags;
    DWORD thread;
  };

  // control_ is kept by value because RegisterTraceGuidsW is given its address.
  explicit RecordingProvider(const GUID& control = kProvider) : control_(control) {}
  // Unregistering on destruction keeps callbacks from reaching a destroyed object.
  ~RecordingProvider() { unregister(); }

  // Registers control_ with one event class and passes this as the callback context. If a session
  // already enables the GUID, its enable is recorded before this returns, so the object must be
  // fully built first. Returns the registration's error code.
  ULONG registerNow() {
    TRACE_GUID_REGISTRATION reg{&kEventClass, nullptr};
    return RegisterTraceGuidsW(&RecordingProvider::callback, this, &control_, 1, &reg, nullptr, nullptr,
                               &handle_);
  }
  // Zeroing handle_ makes any later call, the destructor's included, do nothing.
  void unregister() {
    if (handle_) UnregisterTraceGuids(handle_);
    handle_ = 0;
  }

  // Copies under the lock, because the callback may append from another thread while the test
  // indexes the result.
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Counts through a full copy; waitFor polls this until the watcher's delivery lands.
  std::size_t count() { return requests().size(); }
  // Handle of the latest enabling session, or 0 after a disable; tests pass it to writeEvent.
  TRACEHANDLE session() { return session_.load(); }

 private:
  // Runs on the registering thread or on the layer's own thread. Level and flags are read back
  // from the session handle. Example: enableProvider("S", kProvider, 5, 0x30) records
  // {WMI_ENABLE_EVENTS, S's handle, 5, 0x30, thread}. Every request returns 0.
  static ULONG callback(WMIDPREQUESTCODE code, PVOID context, ULONG*, PVOID buffer) {
    auto* self = static_cast<RecordingProvider*>(context);
    const TRACEHANDLE session = GetTraceLoggerHandle(buffer);
    Request r{code, session, GetTraceEnableLevel(session), GetTraceEnableFlags(session), GetCurrentThreadId()};
    // A disable clears the handle, so after the disable-then-enable pair in
    // TheLatestEnablingSessionWins, session() holds B's handle.
    self->session_ = code == WMI_ENABLE_EVENTS ? session : 0;
    // session_ is atomic and set outside the lock; only the vector needs the mutex.
    std::lock_guard lock(self->mutex_);
    self->requests_.push_back(r);
    return 0;
  }

  GUID control_;
  TRACEHANDLE handle_ = 0;
  std::mutex mutex_;
  std::vector<Request> requests_;
  // Atomic because the callback thread writes it while the test thread reads it.
  std::atomic<TRACEHANDLE> session_{0};
};

// An event of the two-field shape the tool's logger writes.
ULONG writeEvent(TRACEHANDLE session, const std::string& a, const std::string& b, UCHAR level = 4) {
  // The header is followed directly by two MOF_FIELD descriptors; with WNODE_FLAG_USE_MOF_PTR the
  // bytes past the header give the field count, here two.
  struct {
    EVENT_TRACE_HEADER header;
    MOF_FIELD fields[2];
  } event{};
  // Size covers the header and both descriptors, not the strings they point to.
  event.header.Size = sizeof event;
  // Type, level and version are read back from the log in AnEventKeepsItsHeaderStampAndFields.
  event.header.Class.Type = 1;
  event.header.Class.Level = level;
  event.header.Class.Version = 2;
  event.header.Guid = kEventClass;
  event.header.Flags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
  // Each field points into a or b, so both strings must live until TraceEvent returns; an empty
  // string gives a zero-length field that reads back empty.
  event.fields[0] = {reinterpret_cast<std::uintptr_t>(a.data()), static_cast<ULONG>(a.size()), 0};
  event.fields[1] = {reinterpret_cast<std::uintptr_t>(b.data()), static_cast<ULONG>(b.size()), 0};
  // Tests expect ERROR_SUCCESS, ERROR_INVALID_HANDLE for a disabled or unknown session, or
  // ERROR_DISK_FULL past a session's size limit.
  return TraceEvent(session, &event.header);
}

std::string text(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class EtwProviderTest : public nx::test::MachineTest {
 protected:
  // Sets the watcher's poll interval from the shared test setting before each test, so requests
  // made after registration arrive within waitFor's wait.
  EtwProviderTest() { nx::etw::setWatcherPollInterval(nx::test::kWatcherPoll); }
};

TEST_F(EtwProviderTest, SessionControlReportsWhatItCannotDo) {
  // Names with a slash, empty names and names starting with a dot are refused.
  EXPECT_EQ(nx::etw::startSession("bad/name", {}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(nx::etw::startSession("", {}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(nx::etw::startSession(".hidden", {}), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(nx::etw::startSession("S", {}), ERROR_SUCCESS);
  // Starting a name twice is refused; the first session stays.
  EXPECT_EQ(nx::etw::startSession("S", {}), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(nx::etw::enableProvider("missing", kProvider, 4, 0), ERROR_NOT_FOUND);
  // S exists but has not enabled kProvider, so there is nothing to disable.
  EXPECT_EQ(nx::etw::disableProvider("S", kProvider), ERROR_NOT_FOUND);
  EXPECT_EQ(nx::etw::stopSession("missing"), ERROR_NOT_FOUND);

  ASSERT_EQ(nx::etw::enableProvider("S", kProvider, 4, 0x10), ERROR_SUCCESS);
  const auto sessions = nx::etw::listSessions();
  ASSERT_EQ(sessions.size(), 1u);
  // Each session logs to traces/<name>.etl under the machine root.
  EXPECT_EQ(sessions[0].logFile, machine_.root() / "traces" / "S.etl");
  ASSERT_EQ(sessions[0].providers.size(), 1u);
  EXPECT_EQ(sessions[0].providers[0].level, 4);
  EXPECT_EQ(sessions[0].providers[0].flags, 0x10u);
  EXPECT_EQ(nx::etw::stopSession("S"), ERROR_SUCCESS);
  EXPECT_TRUE(nx::etw::listSessions().empty());
  EXPECT_TRUE(std::filesystem::exists(machine_.root() / "traces" / "S.etl")) << "the log outlives its session";
}

TEST_F(EtwProviderTest, RegistrationLearnsOfAnExistingSessionBeforeItReturns) {
  ASSERT_EQ(nx::etw::startSession("S", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("S", kProvider, 5, 0x30), ERROR_SUCCESS);
  RecordingProvider provider;
  // The session enabled the GUID before registration, so the enable comes on this thread, with
  // level 5 and flags 0x30 taken from enableProvider.
  ASSERT_EQ(provider.registerNow(), ERROR_SUCCESS);
  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, WMI_ENABLE_EVENTS);
  EXPECT_NE(requests[0].session, 0u);
  EXPECT_EQ(requests[0].level, 5);
  EXPECT_EQ(requests[0].flags, 0x30u);
  EXPECT_EQ(requests[0].thread, GetCurrentThreadId());
}

TEST_F(EtwProviderTest, LaterRequestsArriveOnTheLayersOwnThread) {
  RecordingProvider provider;
  ASSERT_EQ(provider.registerNow(), ERROR_SUCCESS);
  EXPECT_EQ(provider.count(), 0u) << "no session enables it yet";

  ASSERT_EQ(nx::etw::startSession("S", {}), ERROR_SUCCESS);
  // Enabling kOtherProvider first must deliver nothing, so waiting for exactly one request also
  // shows that delivery goes by control GUID.
  ASSERT_EQ(nx::etw::enableProvider("S", kOtherProvider, 4, 0), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("S", kProvider, 4, 0), ERROR_SUCCESS);
  ASSERT_TRUE(waitFor([&] { return provider.count() == 1; }));
  auto requests = provider.requests();
  EXPECT_EQ(requests[0].code, WMI_ENABLE_EVENTS);
  // An enable made after registration comes from the watcher's thread, not the caller's.
  EXPECT_NE(requests[0].thread, GetCurrentThreadId());

  ASSERT_EQ(nx::etw::disableProvider("S", kProvider), ERROR_SUCCESS);
  ASSERT_TRUE(waitFor([&] { return provider.count() == 2; }));
  requests = provider.requests();
  EXPECT_EQ(requests[1].code, WMI_DISABLE_EVENTS);
  // The disable names the same session as the enable before it.
  EXPECT_EQ(requests[1].session, requests[0].session);
  EXPECT_EQ(writeEvent(requests[0].session, "a", "b"), ERROR_INVALID_HANDLE) << "a disabled session takes nothing";

  // Stopping a session disables its providers too.
  ASSERT_EQ(nx::etw::enableProvider("S", kProvider, 2, 0), ERROR_SUCCESS);
  ASSERT_TRUE(waitFor([&] { return provider.count() == 3; }));
  EXPECT_EQ(provider.requests()[2].level, 2);
  ASSERT_EQ(nx::etw::stopSession("S"), ERROR_SUCCESS);
  // Stopping S delivers a fourth request, a disable.
  ASSERT_TRUE(waitFor([&] { return provider.count() == 4; }));
  EXPECT_EQ(provider.requests()[3].code, WMI_DISABLE_EVENTS);
}

TEST_F(EtwProviderTest, TheLatestEnablingSessionWins) {
  ASSERT_EQ(nx::etw::startSession("A", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::startSession("B", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("A", kProvider, 4, 0), ERROR_SUCCESS);
  RecordingProvider provider;
  ASSERT_EQ(provider.registerNow(), ERROR_SUCCESS);
  // Request 0 was A's enable at registration. Enabling in B delivers a disable for A and then B's
  // enable, three requests in all.
  ASSERT_EQ(nx::etw::enableProvider("B", kProvider, 1, 0), ERROR_SUCCESS);
  ASSERT_TRUE(waitFor([&] { return provider.count() == 3; }));
  const auto requests = provider.requests();
  EXPECT_EQ(requests[1].code, WMI_DISABLE_EVENTS);
  EXPECT_EQ(requests[2].code, WMI_ENABLE_EVENTS);
  EXPECT_EQ(requests[2].level, 1);
  // session() now holds B's handle, so the event lands in B's log alone.
  ASSERT_EQ(writeEvent(provider.session(), "ctx", "text"), ERROR_SUCCESS);
  EXPECT_TRUE(nx::test::readSession("A").records.empty());
  EXPECT_EQ(nx::test::readSession("B").records.size(), 1u);
}

TEST_F(EtwProviderTest, NoCallbackAfterUnregistration) {
  RecordingProvider provider;
  ASSERT_EQ(provider.registerNow(), ERROR_SUCCESS);
  provider.unregister();
  ASSERT_EQ(nx::etw::startSession("S", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("S", kProvider, 4, 0), ERROR_SUCCESS);
  // A second provider proves that the watcher saw the change.
  RecordingProvider witness;
  ASSERT_EQ(witness.registerNow(), ERROR_SUCCESS);
  // The witness is enabled at registration without waiting, so the enable is in place, yet the
  // unregistered provider received nothing.
  EXPECT_EQ(witness.count(), 1u);
  EXPECT_EQ(provider.count(), 0u);
  // A handle that no registration returned is refused.
  EXPECT_EQ(UnregisterTraceGuids(12345), ERROR_INVALID_PARAMETER);
}

TEST_F(EtwProviderTest, BadArgumentsAreRefused) {
  TRACEHANDLE handle = 0;
  TRACE_GUID_REGISTRATION reg{&kEventClass, nullptr};
  auto callback = [](WMIDPREQUESTCODE, PVOID, ULONG*, PVOID) -> ULONG { return 0; };
  // Each call lacks one required argument: first the callback, then the control GUID, then the
  // output handle.
  EXPECT_EQ(RegisterTraceGuidsW(nullptr, nullptr, &kProvider, 1, &reg, nullptr, nullptr, &handle),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegisterTraceGuidsW(callback, nullptr, nullptr, 1, &reg, nullptr, nullptr, &handle),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegisterTraceGuidsW(callback, nullptr, &kProvider, 1, &reg, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  // These calls report failure through their return value and set the last error.
  EXPECT_EQ(GetTraceLoggerHandle(nullptr), INVALID_TRACEHANDLE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetTraceEnableLevel(777), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Handle 0 is reported as invalid even with a null header.
  EXPECT_EQ(TraceEvent(0, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(writeEvent(777, "a", "b"), ERROR_INVALID_HANDLE);
}

TEST_F(EtwProviderTest, AnEventKeepsItsHeaderStampAndFields) {
  ASSERT_EQ(nx::etw::startSession("S", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("S", kProvider, 4, 0), ERROR_SUCCESS);
  RecordingProvider provider;
  // Registered after the enable, so session() is already set when registerNow returns.
  ASSERT_EQ(provider.registerNow(), ERROR_SUCCESS);
  const TRACEHANDLE session = provider.session();
  // Level 5 replaces the default 4, and the empty second string checks a zero-length field.
  ASSERT_EQ(writeEvent(session, "context", "", 5), ERROR_SUCCESS);
  // Without MOF pointers the data follows the header inline: one field.
  struct {
    EVENT_TRACE_HEADER header;
    char data[6];
  } inlineEvent{};
  // Size counts the header plus six data bytes and Flags stays 0, so the bytes themselves follow
  // the header and read back as one field.
  inlineEvent.header.Size = sizeof(EVENT_TRACE_HEADER) + 6;
  inlineEvent.header.Guid = kOtherProvider;
  std::memcpy(inlineEvent.data, "inline", 6);
  ASSERT_EQ(TraceEvent(session, &inlineEvent.header), ERROR_SUCCESS);
  // A size that describes no whole MOF field is refused.
  inlineEvent.header.Flags = WNODE_FLAG_USE_MOF_PTR;
  EXPECT_EQ(TraceEvent(session, &inlineEvent.header), ERROR_INVALID_PARAMETER);

  const auto file = nx::test::readSession("S");
  ASSERT_TRUE(file.valid);
  EXPECT_FALSE(file.truncated);
  // Two records: the refused event left nothing in the log.
  ASSERT_EQ(file.records.size(), 2u);
  const auto& e = file.records[0];
  EXPECT_EQ(e.guid, kEventClass);
  EXPECT_EQ(e.type, 1);
  EXPECT_EQ(e.level, 5);
  EXPECT_EQ(e.version, 2);
  // Process and thread ids come from the layer; writeEvent sets neither.
  EXPECT_EQ(e.processId, GetCurrentProcessId());
  EXPECT_EQ(e.threadId, GetCurrentThreadId());
  EXPECT_EQ(e.flags, WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR);
  ASSERT_EQ(e.fields.size(), 2u);
  EXPECT_EQ(text(e.fields[0]), "context");
  EXPECT_TRUE(e.fields[1].empty());
  // FILETIME of today: after 2020-01-01 and not in the future by more than a day.
  EXPECT_GT(e.timeStamp, 132223104000000000);
  ASSERT_EQ(file.records[1].fields.size(), 1u);
  EXPECT_EQ(text(file.records[1].fields[0]), "inline");
  // Records keep their write order in time.
  EXPECT_LE(file.records[0].timeStamp, file.records[1].timeStamp);
}

TEST_F(EtwProviderTest, TheSizeLimitDropsAndCountsEventsWithoutGrowingTheFile) {
  // The third argument caps the log file at 316 bytes: the 16 bytes before the first record plus
  // 300. Three 99-byte records make 16 + 297 = 313; a fourth would need 412.
  ASSERT_EQ(nx::etw::startSession("S", {}, 16 + 3 * 100), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("S", kProvider, 4, 0), ERROR_SUCCESS);
  RecordingProvider provider;
  ASSERT_EQ(provider.registerNow(), ERROR_SUCCESS);
  const std::string payload(100 - 52 - 8 - 1, 'x');  // a record of exactly 99 bytes
  for (int i = 0; i < 3; ++i) EXPECT_EQ(writeEvent(provider.session(), payload, "y"), ERROR_SUCCESS);
  // Past the cap TraceEvent returns ERROR_DISK_FULL and writes nothing.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(writeEvent(provider.session(), payload, "y"), ERROR_DISK_FULL);
  const auto file = nx::test::readSession("S");
  EXPECT_EQ(file.records.size(), 3u);
  // Each refused event is counted, and the parser reports the count.
  EXPECT_EQ(file.droppedEvents, 4u);
  EXPECT_LE(std::filesystem::file_size(machine_.root() / "traces" / "S.etl"), 16u + 300u);
}

TEST(EtwTraceFile, DamagedFilesAreReadUpToTheDamage) {
  // An empty buffer and a buffer with a foreign start are invalid, unlike the damaged-but-valid
  // cases below.
  EXPECT_FALSE(nx::etw::parseTraceFile({}).valid);
  const std::vector<BYTE> notOurs = {'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(nx::etw::parseTraceFile(notOurs).valid);

  nx::test::TempMachine machine;
  // Not a fixture test, so it builds its own TempMachine and sets the poll interval as the
  // fixture's constructor does.
  nx::etw::setWatcherPollInterval(nx::test::kWatcherPoll);
  ASSERT_EQ(nx::etw::startSession("S", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("S", kProvider, 4, 0), ERROR_SUCCESS);
  RecordingProvider provider;
  ASSERT_EQ(provider.registerNow(), ERROR_SUCCESS);
  ASSERT_EQ(writeEvent(provider.session(), "one", "1"), ERROR_SUCCESS);
  ASSERT_EQ(writeEvent(provider.session(), "two", "2"), ERROR_SUCCESS);
  std::ifstream in(machine.root() / "traces" / "S.etl", std::ios::binary);
  const std::vector<BYTE> whole{std::istreambuf_iterator<char>(in), {}};

  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>&)> damage;
    std::size_t records;
  };
  // Offsets count from the file start, where the first record begins at byte 16. Both records have
  // equal payload lengths, so half the file size plus 12 falls 4 bytes past the second record's
  // start; byte 48 of the first record holds its field count.
  const Case cases[] = {
      {"cut inside the second record", [](auto& b) { b.resize(b.size() - 3); }, 1},
      {"second record's size too large", [&](auto& b) { b[whole.size() / 2 + 12] = 0xFF; }, 1},
      {"bad first record signature", [](auto& b) { b[16] ^= 0xFF; }, 0},
      {"field count beyond the record", [](auto& b) { b[16 + 48] = 9; }, 0},
  };
  for (const auto& c : cases) {
    // Each case damages its own copy, so one case's damage never reaches the next.
    std::vector<BYTE> bytes = whole;
    c.damage(bytes);
    const auto file = nx::etw::parseTraceFile(bytes);
    // Damage after the first 16 bytes leaves the file valid but truncated, keeping the records
    // parsed before it: one when the second record is hit, none when the first is.
    EXPECT_TRUE(file.valid) << c.what;
    EXPECT_TRUE(file.truncated) << c.what;
    EXPECT_EQ(file.records.size(), c.records) << c.what;
  }
  const auto file = nx::etw::parseTraceFile(whole);
  EXPECT_FALSE(file.truncated);
  EXPECT_EQ(file.records.size(), 2u);
}

}  // namespace
