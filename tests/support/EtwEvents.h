// The tool's ETW events read back from a session: header level, context block and text.
#pragma once

#include <string>
#include <vector>

#include "ETWEventContext.h"
#include "EtwTestSupport.h"

namespace nx::test {

struct LoggerEvent {
  int level = 0;
  ETWLogging::internal::ETWEventContext context;
  std::string text;  // the UTF-8 bytes as written
  const nx::etw::TraceRecord* record = nullptr;
};

struct LoggerEvents {
  nx::etw::TraceFile file;
  std::vector<LoggerEvent> events;
};

// Every event of session `name`; fails the test on an event whose context block does not
// parse or whose text length disagrees with it.
inline LoggerEvents readLoggerEvents(const std::string& name) {
  LoggerEvents out;
  out.file = readSession(name);
  for (const auto& r : out.file.records) {
    LoggerEvent e;
    e.record = &r;
    e.level = r.level;
    if (r.fields.size() != 2) {
      ADD_FAILURE() << "an event with " << r.fields.size() << " fields";
      continue;
    }
    const auto context = ETWLogging::internal::ReadContextBlock(r.fields[0]);
    if (!context) {
      ADD_FAILURE() << "a context block that does not parse";
      continue;
    }
    e.context = *context;
    e.text.assign(r.fields[1].begin(), r.fields[1].end());
    EXPECT_EQ(context->textBytes, r.fields[1].size());
    out.events.push_back(std::move(e));
  }
  return out;
}

}  // namespace nx::test
