// One record through the process-wide log stream, with the stream's calling protocol:
// take the stream, enter its lock, set the four fields, insert the text and values, and
// (in the destructor) end the record and leave the lock. The destructor never throws; if
// an insertion throws, the lock is still left.
//
//   ETWLogging::LogRecord(LOG_NORMAL, 17, u"callRollBack", u"NxOCRollBackCall")
//       << "Rollback status success";
#pragma once

#include <string>

#include "LoggingIf.h"

namespace ETWLogging {

class logstream;

// The four fields are part of the log format. In particular `line` is not this source's line
// number but the number the log's readers know each record by: like the message texts, the
// line numbers written at the call sites are fixed values, pinned by the tests and by the
// tools that read the logs. Moving code never changes them; do not "correct" them.
class LogRecord {
 public:
  LogRecord(DWORD severity, DWORD line, const char16_t* function, const char16_t* file);
  ~LogRecord();
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  LogRecord& operator<<(const char16_t* s);  // wide C string
  LogRecord& operator<<(const std::u16string& s);
  LogRecord& operator<<(const char* s);  // narrow: each byte widened
  LogRecord& operator<<(char16_t c);
  LogRecord& operator<<(char c);   // a single narrow character
  LogRecord& operator<<(DWORD v);  // unsigned decimal
  LogRecord& operator<<(int v);    // signed decimal
  LogRecord& operator<<(bool v);   // "1" / "0"
  LogRecord& operator<<(const void* p);  // pointer form

 private:
  logstream* stream_;  // null when the stream could not be built: the record is dropped
  int exceptionsAtStart_;  // more in flight at the end means an insertion threw
};

}  // namespace ETWLogging
