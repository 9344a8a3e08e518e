// CETWLogging: turning records into events.
#include <cstdarg>
#include <memory>

#include "ETWLogging.h"
#include "WideFormat.h"
#include "nxwin/codepage.h"
#include "nxwin/errors.h"

namespace ETWLogging {

namespace {

constexpr UINT kCodePageUtf8 = 65001;
// UTF-8 text up to this size is converted on the stack.
constexpr std::size_t kStackTextBytes = 1024;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The message text in UTF-8, on the stack when it fits.
class Utf8Text {
 public:
  explicit Utf8Text(std::u16string_view text) {
    if (text.empty()) return;
    const int units = static_cast<int>(text.size());
    int needed = WideCharToMultiByte(kCodePageUtf8, 0, text.data(), units, m_stack, sizeof m_stack, nullptr, nullptr);
    if (needed > 0) {
      m_size = static_cast<std::size_t>(needed);
      return;
    }
    needed = WideCharToMultiByte(kCodePageUtf8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return;
    m_heap = std::make_unique<char[]>(static_cast<std::size_t>(needed));
    m_size = static_cast<std::size_t>(
        WideCharToMultiByte(kCodePageUtf8, 0, text.data(), units, m_heap.get(), needed, nullptr, nullptr));
  }
  const char* data() const { return m_heap ? m_heap.get() : m_stack; }
  std::size_t size() const { return m_size; }

 private:
  char m_stack[kStackTextBytes];
  std::unique_ptr<char[]> m_heap;
  std::size_t m_size = 0;
};

// The header and its two MOF fields, laid out as TraceEvent reads them.
struct EventBuffer {
  EVENT_TRACE_HEADER header;
  MOF_FIELD fields[2];
};
static_assert(sizeof(EventBuffer) == 80);

}  // namespace

DWORD CETWLogging::Log(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...) {
  if (!m_bEnabled || !IsSeverityEnabled(severity) || !format || !*format) return ERROR_SUCCESS;
  va_list args;
  va_start(args, format);
  const std::u16string text = nx::format::vformat(format, args);
  va_end(args);
  return LogEx(severity, file, function, line, text.c_str());
}

DWORD CETWLogging::LogText(LPCWSTR file, LPCWSTR function, DWORD line, DWORD severity, LPCWSTR text) {
  LogEx(severity, file, function, line, text);
  return ERROR_SUCCESS;
}

DWORD CETWLogging::LogEx(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR text) {
  try {
    return LogF(severity, file, function, line, u"%s", text);
  } catch (...) {
    return ERROR_SUCCESS;
  }
}

DWORD CETWLogging::LogF(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  struct End {
    va_list& a;
    ~End() { va_end(a); }
  } end{args};
  return LogV(severity, file, function, line, format, args);
}

DWORD CETWLogging::LogV(DWORD severity, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format,
                        va_list args) {
  if (!format) return ERROR_INVALID_PARAMETER;
  // Records that reach the logger through the log stream come without a Register call of
  // their own; without one the provider would never be registered, and no session could
  // ever enable it. The first record registers it, once in the logger's life: a logger
  // that was stopped stays stopped.
  if (!m_bRegisterTried.exchange(true)) Register();
  if (!m_bEnabled || !IsSeverityEnabled(severity)) return ERROR_SUCCESS;
  // Without a session the event would go nowhere: skip the work of building it.
  const TRACEHANDLE session = m_sessionHandle;
  if (session == 0) return ERROR_SUCCESS;

  char16_t message[kMessageChars];
  va_list copy;
  va_copy(copy, args);
  nx::format::vformatTo(message, kMessageChars, format, copy);
  va_end(copy);
  std::u16string_view kept(message);
  // A cut between the halves of a surrogate pair would leave half a character.
  if (kept.size() == kMessageChars - 1 && isHighSurrogate(kept.back())) kept.remove_suffix(1);
  const Utf8Text utf8(kept);

  internal::ETWEventContext context;
  FillRecord(file, function, line, context);
  context.textBytes = utf8.size();
  internal::ContextBlock block;
  internal::WriteContextBlock(context, block);

  EventBuffer event{};
  event.header.Size = sizeof event;
  event.header.Class.Type = kEventType;
  event.header.Class.Level = static_cast<UCHAR>(severity >= 1 && severity <= 5 ? SeverityToLevel(severity) : 3);
  event.header.Class.Version = kEventVersion;
  event.header.Guid = m_eventGuid;
  event.header.Flags = kEventFlags;
  event.fields[0].DataPtr = reinterpret_cast<std::uintptr_t>(block.data());
  event.fields[0].Length = static_cast<ULONG>(block.size());
  event.fields[1].DataPtr = reinterpret_cast<std::uintptr_t>(utf8.data());
  event.fields[1].Length = static_cast<ULONG>(utf8.size());
  TraceEvent(session, &event.header);
  return ERROR_SUCCESS;
}

}  // namespace ETWLogging
