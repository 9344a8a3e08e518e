// The process-wide log stream. Every record goes through it with one protocol (see
// LogRecord.h, which wraps it): take the stream with GetLogStream(true), enter its `lock`,
// set `severity`, `line`, `function` and `file`, insert the text and values, flush (which
// hands the record to the process logger) and leave the lock.
//
// The stream is a std::wostream over a std::wstringbuf; wchar_t is 32-bit here, so UTF-16
// text is widened code unit by code unit on the way in and narrowed back on delivery.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "LoggingIf.h"
#include "nxwin/sync.h"

namespace ETWLogging {

class logstream;

class logstreambuf : public std::wstringbuf {
 public:
  logstreambuf();

  // Set once while the stream is built, before it is published in the slot; read-only after.
  CLoggingIf* logger = nullptr;       // the process logger, not owned
  CLoggingIf_ex* loggerEx = nullptr;  // the same seen as CLoggingIf_ex, or null
  logstream* owner = nullptr;

 protected:
  // End of record: NUL at the put position, delivery to the logger, rewind. Runs with the
  // owner's `lock` held, as does every insertion that fills the buffer.
  int sync() override;

 private:
  std::u16string text_;  // guarded by owner->lock: the record's text, reused between records
};

class logstream : public std::wostream {
 public:
  explicit logstream(logstreambuf* buffer);
  ~logstream() override;
  logstream(const logstream&) = delete;
  logstream& operator=(const logstream&) = delete;

  // Guarded by `lock`: one record's fields, set by the caller that holds the lock from the
  // first field to the flush that delivers the record (LogRecord does both). The buffer's
  // put area and text are guarded by the same lock.
  DWORD severity = LOG_NORMAL;
  DWORD line = 0;
  const char16_t* function = nullptr;
  const char16_t* file = nullptr;
  CRITICAL_SECTION lock;

  logstreambuf* buffer() const { return buffer_; }

 private:
  logstreambuf* buffer_;  // owned
};

// The address of the process-wide stream slot. With `create`, builds the stream (and
// through it the process logger) on first use.
logstream** GetLogStream(bool create);

// "VaDirEzaveRev": the group of the stream's logger request.
const std::u16string& LogApplicationName();

// UTF-16 insertions: code units are widened one by one, so the delivered text is the
// inserted text unchanged (surrogate pairs included).
logstream& operator<<(logstream& s, const char16_t* text);
logstream& operator<<(logstream& s, const std::u16string& text);
logstream& operator<<(logstream& s, char16_t c);

namespace internal {
// The exit-time teardown: destroys the stream and empties the slot; the state stays
// "built", so records written afterwards are dropped.
void TearDownLogStream();
}  // namespace internal

namespace testing {
// Test-only: destroys the stream and empties its slot, so the next GetLogStream(true)
// builds a new one over the current process logger.
void ResetLogStreamForTesting();
// Test-only: runs the exit-time teardown of the stream (the state stays "built", so the
// slot stays empty).
void TearDownLogStreamForTesting();
}  // namespace testing

}  // namespace ETWLogging
