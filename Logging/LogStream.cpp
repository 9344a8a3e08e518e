#include "LogStream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <locale>
#include <new>

#include "ProcessLogger.h"
#include "nxwin/modules.h"

namespace ETWLogging {

namespace {

// Narrow text widens byte for byte (0xE9 becomes U+00E9), as the original platform's C
// locale does; the host's C locale would turn such bytes into WEOF instead.
class ByteWideningCtype : public std::ctype<wchar_t> {
 protected:
  wchar_t do_widen(char c) const override { return wchar_t(static_cast<unsigned char>(c)); }
  const char* do_widen(const char* low, const char* high, wchar_t* to) const override {
    for (; low != high; ++low, ++to) *to = wchar_t(static_cast<unsigned char>(*low));
    return high;
  }
};

// The slot's state: 0 no stream, 1 being built (or torn down), 2 built.
enum : int { kEmpty = 0, kBuilding = 1, kBuilt = 2 };
std::atomic<int> g_state{kEmpty};
logstream* g_slot = nullptr;

// Takes the state from "empty" to "being built", yielding while another thread builds.
// Returns kEmpty when taken, else kBuilt (the state is then left as it is).
int acquireEmpty() {
  for (;;) {
    int expected = kEmpty;
    if (g_state.compare_exchange_strong(expected, kBuilding)) return kEmpty;
    if (expected == kBuilt) return kBuilt;
    Sleep(0);
  }
}

// Takes the state from "empty" or "built" to "being built", for the teardowns.
void acquireAny() {
  for (;;) {
    int expected = g_state.load();
    if (expected != kBuilding && g_state.compare_exchange_strong(expected, kBuilding)) return;
    Sleep(0);
  }
}

// The module that contains this code: the allocation base of one of its own objects.
HMODULE thisModule() {
  HMODULE handle = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&g_state), &handle);
  return handle;
}

logstream* buildStream() {
  auto* buffer = new (std::nothrow) logstreambuf;
  if (!buffer) return nullptr;
  LoggerHolder* holder;
  try {
    holder = GetProcessLogger(nullptr, LogApplicationName().c_str(), thisModule(), nullptr, 0);
  } catch (...) {
    delete buffer;
    throw;
  }
  if (holder) {
    buffer->logger = holder->logger;
    buffer->loggerEx = dynamic_cast<CLoggingIf_ex*>(holder->logger);
  }
  auto* stream = new (std::nothrow) logstream(buffer);
  if (!stream) {
    delete buffer;
    return nullptr;
  }
  buffer->owner = stream;
  return stream;
}

void destroyStream() {
  logstream* stream = g_slot;
  if (!stream) return;
  // Wait for a record in progress on another thread.
  EnterCriticalSection(&stream->lock);
  g_slot = nullptr;
  LeaveCriticalSection(&stream->lock);
  delete stream;
}

// Appends UTF-16 code units, each as one wchar_t, without allocating.
void putUnits(logstream& s, const char16_t* text, std::size_t length) {
  wchar_t chunk[256];
  while (length > 0) {
    const std::size_t n = std::min(length, sizeof chunk / sizeof chunk[0]);
    for (std::size_t i = 0; i < n; ++i) chunk[i] = wchar_t(text[i]);
    s.write(chunk, std::streamsize(n));
    text += n;
    length -= n;
  }
}

}  // namespace

logstreambuf::logstreambuf() : std::wstringbuf(std::ios_base::in | std::ios_base::out) {}

int logstreambuf::sync() {
  // The record ends at a NUL written at the put position, so a shorter record never
  // carries the tail of a longer one before it.
  sputc(L'\0');
  if (logger && owner) {
    try {
      text_.clear();
      for (const wchar_t* p = pbase(); p < pptr() && *p != L'\0'; ++p) {
        const auto unit = static_cast<std::uint32_t>(*p);
        if (unit <= 0xFFFF) {
          text_.push_back(char16_t(unit));
        } else {  // a code point inserted whole through the wide-stream interface
          const std::uint32_t v = unit - 0x10000;
          text_.push_back(char16_t(0xD800 + ((v >> 10) & 0x3FF)));
          text_.push_back(char16_t(0xDC00 + (v & 0x3FF)));
        }
      }
      if (loggerEx) {
        loggerEx->LogEx(owner->severity, owner->file, owner->function, owner->line,
                        text_.c_str());
      } else {
        logger->Log(owner->severity, owner->file, owner->function, owner->line, u"%s",
                    text_.c_str());
      }
    } catch (...) {
      // A logger that throws loses this record only; the stream stays usable.
    }
  }
  seekpos(0, std::ios_base::in | std::ios_base::out);
  return 0;
}

logstream::logstream(logstreambuf* buffer) : std::wostream(buffer), buffer_(buffer) {
  imbue(std::locale(std::locale::classic(), new ByteWideningCtype));
  InitializeCriticalSection(&lock);
}

logstream::~logstream() {
  DeleteCriticalSection(&lock);
  delete buffer_;
}

logstream** GetLogStream(bool create) {
  if (acquireEmpty() == kBuilt) return &g_slot;
  if (!create) {
    g_state.store(g_slot ? kBuilt : kEmpty);
    return &g_slot;
  }
  try {
    g_slot = buildStream();
  } catch (...) {
    g_state.store(kEmpty);
    throw;
  }
  g_state.store(g_slot ? kBuilt : kEmpty);
  return &g_slot;
}

const std::u16string& LogApplicationName() {
  static const std::u16string name = u"VaDirEzaveRev";
  return name;
}

logstream& operator<<(logstream& s, const char16_t* text) {
  if (!text) text = u"(null)";
  putUnits(s, text, std::char_traits<char16_t>::length(text));
  return s;
}

logstream& operator<<(logstream& s, const std::u16string& text) {
  putUnits(s, text.data(), text.size());
  return s;
}

logstream& operator<<(logstream& s, char16_t c) {
  putUnits(s, &c, 1);
  return s;
}

namespace internal {

void TearDownLogStream() {
  // The slot stays "built" so that nothing is built after exit processing has begun.
  acquireAny();
  destroyStream();
  g_state.store(kBuilt);
}

}  // namespace internal

namespace testing {

void ResetLogStreamForTesting() {
  acquireAny();
  destroyStream();
  g_state.store(kEmpty);
}

void TearDownLogStreamForTesting() { internal::TearDownLogStream(); }

}  // namespace testing

}  // namespace ETWLogging
