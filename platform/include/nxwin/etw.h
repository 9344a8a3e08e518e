// Event Tracing for Windows, classic (MOF) provider calls, and the trace sessions of the
// machine that they write to.
//
// A trace session lives in the machine's traces/ folder: a small descriptor
// "<NAME>.session" (which providers it enables, at which level and flags) beside the log
// file its events go to. A provider learns of a session that already enables it while it
// registers, before RegisterTraceGuidsW returns, and of later enable and disable requests
// on a watcher thread of this layer, as the system delivers them on Windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nxwin/types.h"

using ULONG64 = std::uint64_t;
using TRACEHANDLE = ULONG64;
using PTRACEHANDLE = TRACEHANDLE*;
using LPCGUID = const GUID*;
using LPGUID = GUID*;
using UCHAR = std::uint8_t;

constexpr TRACEHANDLE INVALID_TRACEHANDLE = ~TRACEHANDLE{0};

// Request codes of the control callback.
enum WMIDPREQUESTCODE : ULONG {
  WMI_GET_ALL_DATA = 0,
  WMI_GET_SINGLE_INSTANCE = 1,
  WMI_SET_SINGLE_INSTANCE = 2,
  WMI_SET_SINGLE_ITEM = 3,
  WMI_ENABLE_EVENTS = 4,
  WMI_DISABLE_EVENTS = 5,
  WMI_ENABLE_COLLECTION = 6,
  WMI_DISABLE_COLLECTION = 7,
  WMI_REGINFO = 8,
  WMI_EXECUTE_METHOD = 9,
};

using WMIDPREQUEST = ULONG (*)(WMIDPREQUESTCODE requestCode, PVOID requestContext, ULONG* bufferSize,
                               PVOID buffer);

constexpr ULONG WNODE_FLAG_TRACED_GUID = 0x00020000u;
constexpr ULONG WNODE_FLAG_USE_MOF_PTR = 0x00100000u;

// What the control callback's buffer points at on an enable request: the session's
// handle travels in HistoricalContext.
struct WNODE_HEADER {
  ULONG BufferSize;
  ULONG ProviderId;
  ULONG64 HistoricalContext;
  LONGLONG TimeStamp;
  GUID Guid;
  ULONG ClientContext;
  ULONG Flags;
};
static_assert(sizeof(WNODE_HEADER) == 48);

struct TRACE_GUID_REGISTRATION {
  LPCGUID Guid;
  HANDLE RegHandle;
};
using PTRACE_GUID_REGISTRATION = TRACE_GUID_REGISTRATION*;

// The header of a classic event. Size counts the header and what follows it: with
// WNODE_FLAG_USE_MOF_PTR, MOF_FIELD entries pointing at the data; without, the data itself.
struct EVENT_TRACE_HEADER {
  USHORT Size;
  UCHAR HeaderType;
  UCHAR MarkerFlags;
  struct {
    UCHAR Type;
    UCHAR Level;
    USHORT Version;
  } Class;
  ULONG ThreadId;
  ULONG ProcessId;
  LONGLONG TimeStamp;
  GUID Guid;
  ULONG ClientContext;
  ULONG Flags;
};
static_assert(sizeof(EVENT_TRACE_HEADER) == 48);
using PEVENT_TRACE_HEADER = EVENT_TRACE_HEADER*;

struct MOF_FIELD {
  ULONG64 DataPtr;
  ULONG Length;
  ULONG DataType;
};
static_assert(sizeof(MOF_FIELD) == 16);

// Registers a provider under `controlGuid`. When a session of the machine enables it
// already, `callback` receives WMI_ENABLE_EVENTS before this returns.
ULONG RegisterTraceGuidsW(WMIDPREQUEST callback, PVOID context, LPCGUID controlGuid, ULONG guidCount,
                          PTRACE_GUID_REGISTRATION traceGuidReg, LPCWSTR mofImagePath,
                          LPCWSTR mofResourceName, PTRACEHANDLE registrationHandle);
// Ends a registration; no callback of it runs once this has returned.
ULONG UnregisterTraceGuids(TRACEHANDLE registrationHandle);
// The session handle carried by an enable request's buffer; INVALID_TRACEHANDLE with
// ERROR_INVALID_PARAMETER for a buffer that is not one.
TRACEHANDLE GetTraceLoggerHandle(PVOID buffer);
// The level and flags with which the session enables the provider; 0 with
// ERROR_INVALID_HANDLE for a handle that names no live session.
UCHAR GetTraceEnableLevel(TRACEHANDLE sessionHandle);
ULONG GetTraceEnableFlags(TRACEHANDLE sessionHandle);
// Appends one event to the session's log file, stamped with the time, the process and
// the thread. ERROR_INVALID_HANDLE without a live session, ERROR_INVALID_PARAMETER for a
// malformed header, ERROR_DISK_FULL when the session's size limit drops the event (the
// session counts it).
ULONG TraceEvent(TRACEHANDLE sessionHandle, PEVENT_TRACE_HEADER header);

namespace nx::etw {

// ---- Trace sessions (the controller's side) ----

struct ProviderEnable {
  GUID provider{};
  UCHAR level = 0;
  ULONG flags = 0;
  std::uint64_t sequence = 0;  // later enables win when two sessions enable one provider
};

struct SessionInfo {
  std::string name;
  std::filesystem::path logFile;
  std::uint64_t maxBytes = 0;
  std::vector<ProviderEnable> providers;
};

constexpr std::uint64_t kDefaultMaxBytes = 64ull << 20;

// Session names are 1..64 characters of letters, digits, '.', '-', '_', '{', '}'.
bool isValidSessionName(std::string_view name);

// Every call returns a Win32 code: ERROR_ALREADY_EXISTS for a session that runs already,
// ERROR_NOT_FOUND for one that does not, ERROR_INVALID_PARAMETER for a bad name or size.
// `logFile` empty means traces/<NAME>.etl. Starting creates (truncates) the log file.
DWORD startSession(const std::string& name, const std::filesystem::path& logFile,
                   std::uint64_t maxBytes = kDefaultMaxBytes);
// Stops the session: its providers are disabled; its log file stays.
DWORD stopSession(const std::string& name);
DWORD enableProvider(const std::string& name, const GUID& provider, UCHAR level, ULONG flags);
DWORD disableProvider(const std::string& name, const GUID& provider);
std::vector<SessionInfo> listSessions();
std::optional<SessionInfo> findSession(const std::string& name);

// ---- Log files (the reader's side) ----

// One event as it lies in a session's log file.
struct TraceRecord {
  std::int64_t timeStamp = 0;  // FILETIME units, 100 ns since 1601
  ULONG processId = 0;
  ULONG threadId = 0;
  GUID guid{};
  UCHAR type = 0;
  UCHAR level = 0;
  USHORT version = 0;
  ULONG flags = 0;
  std::vector<std::vector<BYTE>> fields;  // the MOF fields in order
};

struct TraceFile {
  std::vector<TraceRecord> records;
  std::uint64_t droppedEvents = 0;  // refused by the size limit
  bool truncated = false;           // ended inside a record (a writer still busy, or damage)
  bool valid = false;               // starts with the log file signature
};

// Decodes a log file's bytes; never reads outside `bytes`, whatever they hold.
TraceFile parseTraceFile(std::span<const BYTE> bytes);
std::optional<TraceFile> readTraceFile(const std::filesystem::path& file);

// ---- Settings ----

// How long the watcher waits between looks at the traces folder when the folder tells it
// nothing (it wakes at once on changes). Tests shorten it; the default suits a tool.
void setWatcherPollInterval(std::chrono::milliseconds interval);

}  // namespace nx::etw
