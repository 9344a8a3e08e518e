// TraceEvent and the enable-level queries over the sinks of this process. Several
// processes append to one log file: each event is one write to an O_APPEND descriptor,
// taken under an exclusive flock so that the size check and the write are one step for
// every writer of the machine.
#include "session_sinks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "nxwin/errors.h"
#include "nxwin/sync.h"
#include "trace_file_format.h"

namespace nx::etw::sinks {

namespace {

struct Sink {
  std::filesystem::path file;
  std::uint64_t maxBytes = 0;
  UCHAR level = 0;
  ULONG flags = 0;
  std::mutex writing;  // flock does not keep this process's own threads apart
  int fd = -1;
};

struct SinkTable {
  std::shared_mutex mutex;
  std::map<TRACEHANDLE, std::shared_ptr<Sink>> sinks;
  std::atomic<TRACEHANDLE> next{0x1000};
};

SinkTable& table() {
  static auto* t = new SinkTable;  // used by watcher threads until the process ends
  return *t;
}

std::shared_ptr<Sink> find(TRACEHANDLE handle) {
  auto& t = table();
  std::shared_lock lock(t.mutex);
  const auto it = t.sinks.find(handle);
  return it == t.sinks.end() ? nullptr : it->second;
}

bool flockRetrying(int fd, int operation) {
  while (::flock(fd, operation) != 0)
    if (errno != EINTR) return false;
  return true;
}

// FILETIME units (100 ns since 1601) of the current time.
std::int64_t fileTimeNow() {
  constexpr std::int64_t kEpochDifference = 116444736000000000;
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  return kEpochDifference + std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100;
}

// Adds one to the file's count of refused events; the caller holds the flock.
void countDropped(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  BYTE bytes[8] = {};
  if (::pread(fd, bytes, 8, file::kDroppedOffset) == 8) {
    std::uint64_t count = 0;
    for (int i = 7; i >= 0; --i) count = (count << 8) | bytes[i];
    ++count;
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(count >> (8 * i));
    [[maybe_unused]] const auto written = ::pwrite(fd, bytes, 8, file::kDroppedOffset);
  }
  ::close(fd);
}

// Appends `record` unless the session's limit refuses it.
ULONG append(Sink& sink, const std::vector<BYTE>& record) {
  std::lock_guard guard(sink.writing);
  if (sink.fd < 0) return ERROR_INVALID_HANDLE;
  if (!flockRetrying(sink.fd, LOCK_EX)) return ERROR_ACCESS_DENIED;
  ULONG result = ERROR_SUCCESS;
  struct stat st {};
  if (::fstat(sink.fd, &st) != 0) {
    result = ERROR_ACCESS_DENIED;
  } else if (static_cast<std::uint64_t>(st.st_size) + record.size() > sink.maxBytes) {
    countDropped(sink.file);
    result = ERROR_DISK_FULL;
  } else {
    const ssize_t written = ::write(sink.fd, record.data(), record.size());
    if (written != static_cast<ssize_t>(record.size())) result = ERROR_DISK_FULL;
  }
  ::flock(sink.fd, LOCK_UN);
  return result;
}

// The data pieces of an event: MOF fields that the header points at, or the bytes that
// follow the header. Nothing when the header's size does not describe either shape.
bool collectFields(const EVENT_TRACE_HEADER& header, std::vector<std::span<const BYTE>>& fields) {
  if (header.Size < sizeof(EVENT_TRACE_HEADER)) return false;
  const std::size_t rest = header.Size - sizeof(EVENT_TRACE_HEADER);
  const auto* after = reinterpret_cast<const BYTE*>(&header) + sizeof(EVENT_TRACE_HEADER);
  if (header.Flags & WNODE_FLAG_USE_MOF_PTR) {
    if (rest % sizeof(MOF_FIELD) != 0 || rest / sizeof(MOF_FIELD) > file::kMaxFields) return false;
    const auto* mof = reinterpret_cast<const MOF_FIELD*>(after);
    for (std::size_t i = 0; i < rest / sizeof(MOF_FIELD); ++i) {
      if (mof[i].Length != 0 && mof[i].DataPtr == 0) return false;
      fields.emplace_back(reinterpret_cast<const BYTE*>(static_cast<std::uintptr_t>(mof[i].DataPtr)),
                          mof[i].Length);
    }
  } else if (rest > 0) {
    fields.emplace_back(after, rest);
  }
  return true;
}

}  // namespace

TRACEHANDLE open(const SessionInfo& session, UCHAR level, ULONG flags) {
  auto sink = std::make_shared<Sink>();
  sink->file = session.logFile;
  sink->maxBytes = session.maxBytes;
  sink->level = level;
  sink->flags = flags;
  sink->fd = ::open(session.logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (sink->fd < 0) return 0;
  auto& t = table();
  const TRACEHANDLE handle = t.next.fetch_add(1);
  std::unique_lock lock(t.mutex);
  t.sinks.emplace(handle, std::move(sink));
  return handle;
}

void close(TRACEHANDLE handle) {
  std::shared_ptr<Sink> sink;
  {
    auto& t = table();
    std::unique_lock lock(t.mutex);
    const auto it = t.sinks.find(handle);
    if (it == t.sinks.end()) return;
    sink = std::move(it->second);
    t.sinks.erase(it);
  }
  std::lock_guard guard(sink->writing);
  if (sink->fd >= 0) ::close(sink->fd);
  sink->fd = -1;
}

}  // namespace nx::etw::sinks

using namespace nx::etw;

namespace {

// One setting of a live session's sink; 0 with ERROR_INVALID_HANDLE without one.
template <class Value>
Value sinkSetting(TRACEHANDLE sessionHandle, Value sinks::Sink::*setting) {
  const auto sink = sinks::find(sessionHandle);
  SetLastError(sink ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
  return sink ? (*sink).*setting : Value{};
}

}  // namespace

UCHAR GetTraceEnableLevel(TRACEHANDLE sessionHandle) { return sinkSetting(sessionHandle, &sinks::Sink::level); }

ULONG GetTraceEnableFlags(TRACEHANDLE sessionHandle) { return sinkSetting(sessionHandle, &sinks::Sink::flags); }

ULONG TraceEvent(TRACEHANDLE sessionHandle, PEVENT_TRACE_HEADER header) {
  if (sessionHandle == 0) return ERROR_INVALID_HANDLE;
  if (!header) return ERROR_INVALID_PARAMETER;
  const auto sink = sinks::find(sessionHandle);
  if (!sink) return ERROR_INVALID_HANDLE;
  std::vector<std::span<const BYTE>> fields;
  if (!sinks::collectFields(*header, fields)) return ERROR_INVALID_PARAMETER;
  TraceRecord stamp;
  stamp.timeStamp = sinks::fileTimeNow();
  stamp.processId = GetCurrentProcessId();
  stamp.threadId = GetCurrentThreadId();
  stamp.guid = header->Guid;
  stamp.type = header->Class.Type;
  stamp.level = header->Class.Level;
  stamp.version = header->Class.Version;
  stamp.flags = header->Flags;
  std::vector<BYTE> record;
  std::size_t size = file::kRecordFixedSize;
  for (const auto& f : fields) size += 4 + f.size();
  if (size > file::kMaxRecordSize) return ERROR_MORE_DATA;
  record.reserve(size);
  file::appendRecord(record, stamp, fields);
  return sinks::append(*sink, record);
}
