// Several processes writing one trace session at once: every event arrives whole, none is
// lost, and each writer's events keep their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "EtwTestSupport.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/etw.h"
#include "nxwin/machine.h"
#include "nxwin/modules.h"
#include "nxwin/text.h"

namespace {

// Control GUID for the parent's session and every writer; each writer also registers it as its
// event class.
constexpr GUID kProvider = {0x51515151, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr int kWriters = 4;
constexpr int kEventsPerWriter = 300;
// Set only in writer children, holding the writer's number, which starts each payload.
constexpr const char* kWriterVariable = "NX_ETW_TEST_WRITER";

// The context is the caller's TRACEHANDLE: an enable stores the session handle there, and other
// requests leave it unchanged.
ULONG enableCallback(WMIDPREQUESTCODE code, PVOID context, ULONG*, PVOID buffer) {
  if (code == WMI_ENABLE_EVENTS) *static_cast<TRACEHANDLE*>(context) = GetTraceLoggerHandle(buffer);
  return 0;
}

// This binary's path as a host path for the shell, or empty when hostPath gives none, which the
// parent asserts against.
std::string selfPath() {
  char16_t buffer[4096];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
  const auto host = nx::machine::hostPath(std::u16string_view(buffer, n));
  return host ? host->string() : std::string();
}

// The body of one writer process: registers, is enabled during registration, writes.
TEST(EtwWriterProcess, WritesItsEvents) {
  const char* id = std::getenv(kWriterVariable);
  if (!id) GTEST_SKIP() << "runs only as a child of SeveralProcessesShareOneSession";
  TRACEHANDLE session = 0, registration = 0;
  GUID eventClass = kProvider;
  TRACE_GUID_REGISTRATION reg{&eventClass, nullptr};
  ASSERT_EQ(RegisterTraceGuidsW(enableCallback, &session, &kProvider, 1, &reg, nullptr, nullptr, &registration), 0u);
  // The parent enabled kProvider before starting writers, so the enable arrives during
  // registration and session is set.
  ASSERT_NE(session, 0u);
  for (int i = 0; i < kEventsPerWriter; ++i) {
    // Payloads of varying size, so that records of different lengths interleave.
    const std::string payload = std::string(id) + ":" + std::to_string(i) + ":" + std::string(i % 97, '.');
    struct {
      EVENT_TRACE_HEADER header;
      MOF_FIELD field;
    } event{};
    event.header.Size = sizeof event;
    event.header.Flags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
    event.field = {reinterpret_cast<std::uintptr_t>(payload.data()), static_cast<ULONG>(payload.size()), 0};
    ASSERT_EQ(TraceEvent(session, &event.header), ERROR_SUCCESS);
  }
  UnregisterTraceGuids(registration);
}

TEST(EtwWriters, SeveralProcessesShareOneSession) {
  // A writer child never runs the parent, even without the filter.
  if (std::getenv(kWriterVariable)) GTEST_SKIP();
  nx::test::TempMachine machine;
  ASSERT_EQ(nx::etw::startSession("Shared", {}), ERROR_SUCCESS);
  ASSERT_EQ(nx::etw::enableProvider("Shared", kProvider, 4, 0), ERROR_SUCCESS);
  const std::string self = selfPath();
  ASSERT_FALSE(self.empty());
  std::string script;
  // Each writer runs in the background with the variable set and only the writer test selected;
  // the final wait blocks until all four exit, so the log is complete when read.
  for (int w = 0; w < kWriters; ++w)
    script += std::string(kWriterVariable) + "=" + std::to_string(w) + " '" + self +
              "' --gtest_filter=EtwWriterProcess.* >/dev/null & ";
  script += "wait";
  ASSERT_EQ(std::system(script.c_str()), 0);

  const auto file = nx::test::readSession("Shared");
  EXPECT_FALSE(file.truncated);
  EXPECT_EQ(file.droppedEvents, 0u);
  ASSERT_EQ(file.records.size(), static_cast<std::size_t>(kWriters * kEventsPerWriter));
  // Maps each writer id to the index it should write next; operator[] starts an unseen writer at
  // 0.
  std::map<std::string, int> next;
  for (const auto& r : file.records) {
    ASSERT_EQ(r.fields.size(), 1u);
    const std::string payload(r.fields[0].begin(), r.fields[0].end());
    const auto colon = payload.find(':');
    const auto second = payload.find(':', colon + 1);
    const std::string writer = payload.substr(0, colon);
    const int index = std::stoi(payload.substr(colon + 1, second - colon - 1));
    EXPECT_EQ(index, next[writer]) << "writer " << writer << " out of order";
    // Example: "1:5:....." has its colons at 1 and 3 and size 9, so 9 - 3 - 1 = 5 dots, matching 5
    // % 97.
    EXPECT_EQ(payload.size() - second - 1, static_cast<std::size_t>(index % 97));
    next[writer] = index + 1;
  }
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kWriters));
}

}  // namespace
