/*
 * Makes each record a scope-bound holder of the shared stream's lock. The constructor takes the
 * lock and fills the fields, the insertions forward to the stream, and the destructor delivers or
 * discards the text before releasing the lock.
 */
#include "LogRecord.h"

#include <exception>

#include "LogStream.h"

namespace ETWLogging {

LogRecord::LogRecord(DWORD severity, DWORD line, const char16_t* function, const char16_t* file)
    : stream_(nullptr), exceptionsAtStart_(std::uncaught_exceptions()) {
  // This call may build the stream and the process logger on first use. A null slot or stream
  // leaves stream_ null, so every insertion and the destructor then do nothing.
  logstream** slot = GetLogStream(true);
  stream_ = slot ? *slot : nullptr;
  if (!stream_) return;
  EnterCriticalSection(&stream_->lock);
  stream_->severity = severity;
  stream_->line = line;
  stream_->function = function;
  stream_->file = file;
}

LogRecord::~LogRecord() {
  if (!stream_) return;
  // The comparison is with the count at construction rather than with zero, so a record written
  // while another exception unwinds is still delivered.
  if (std::uncaught_exceptions() > exceptionsAtStart_) {
    // An insertion threw: the half-written text is discarded, not delivered.
    stream_->buffer()->pubseekpos(0, std::ios_base::in | std::ios_base::out);
  } else {
    // Flushing runs the buffer's sync, which hands the text to the logger and rewinds the buffer
    // for the next record.
    stream_->flush();
  }
  LeaveCriticalSection(&stream_->lock);
}

LogRecord& LogRecord::operator<<(const char16_t* s) {
  if (stream_) *stream_ << s;
  return *this;
}

LogRecord& LogRecord::operator<<(const std::u16string& s) {
  if (stream_) *stream_ << s;
  return *this;
}

LogRecord& LogRecord::operator<<(const char* s) {
  // The cast selects the standard narrow overload, which widens through the stream's byte-widening
  // locale.
  if (stream_) static_cast<std::wostream&>(*stream_) << (s ? s : "(null)");
  return *this;
}

LogRecord& LogRecord::operator<<(char16_t c) {
  if (stream_) *stream_ << c;
  return *this;
}

LogRecord& LogRecord::operator<<(char c) {
  if (stream_) static_cast<std::wostream&>(*stream_) << c;
  return *this;
}

LogRecord& LogRecord::operator<<(DWORD v) {
  if (stream_) static_cast<std::wostream&>(*stream_) << v;
  return *this;
}

LogRecord& LogRecord::operator<<(int v) {
  if (stream_) static_cast<std::wostream&>(*stream_) << v;
  return *this;
}

LogRecord& LogRecord::operator<<(bool v) {
  if (stream_) static_cast<std::wostream&>(*stream_) << v;
  return *this;
}

LogRecord& LogRecord::operator<<(const void* p) {
  if (stream_) static_cast<std::wostream&>(*stream_) << p;
  return *this;
}

}  // namespace ETWLogging
