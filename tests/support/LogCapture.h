// A capture logger for tests: installed as the process logger, it keeps every record that
// reaches it (through the log stream, LogFormatted or the foundation bridge) in order.
//
//   nx::test::LogCapture log;
//   callRollBack();
//   EXPECT_THAT(log.records(), ElementsAre(Record{1, 17, u"callRollBack", u"NxOCRollBackCall",
//                                                 u"Rollback status success"}));
//
// Installing it (and destroying it) resets the process-wide log stream, logger holder,
// builder and foundation handler slot, so every test starts from a process that has not
// logged yet.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "nxwin/types.h"

namespace ETWLogging {
class CLogBuilderIf;
}

namespace nx::test {

// Resets the process-wide log stream, logger holder, builder and foundation handler slot,
// and installs `builder` (owned; null restores the default) as the process builder, so the
// next record builds the process logger anew through it.
void ResetProcessLogging(ETWLogging::CLogBuilderIf* builder = nullptr);

struct Record {
  DWORD severity = 0;
  DWORD line = 0;
  std::u16string function;
  std::u16string file;
  std::u16string text;

  bool operator==(const Record&) const = default;
};

// {severity, line, "function", "file", "text"} in UTF-8, for readable failures.
void PrintTo(const Record& record, std::ostream* os);

// The arguments of one request to build the process logger.
struct BuildRequest {
  std::optional<std::u16string> sessionName;
  std::optional<std::u16string> group;
  HMODULE module = nullptr;
  std::optional<std::u16string> host;
  DWORD mechanism = 0;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const;
  // Only the texts, for tests that look at nothing else.
  std::vector<std::u16string> texts() const;
  void clear();

  // The logger's threshold: records below it are dropped as a real logger drops them
  // (0, the default, lets everything through; severity 3 passes any threshold only on the
  // ETW logger, not here).
  void setSeverityThreshold(DWORD threshold);
  // Makes the next build of the process logger fail, as when no logger can be made.
  void failBuilds();

  // Every build request the process builder received, in order.
  std::vector<BuildRequest> buildRequests() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace nx::test
