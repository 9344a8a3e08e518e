/*
 * Keeps one process-wide handler slot in an atomic pointer and routes every foundation message
 * through it. RegisterHandler fills the slot unless a different non-default handler holds it, and
 * UnregisterHandler empties it only for the handler it holds. Log installs the debugger-output
 * default handler when the slot is empty, then formats the message and hands it to the slot's
 * handler. Refusals are themselves reported through Log, sometimes with the requesting handler
 * placed in the slot for the moment of delivery and the previous occupant restored afterwards.
 */
#include "GraniteLogger.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <new>
#include <string>

#include "DefaultLoggingHandler.h"
#include "SystemMessage.h"
#include "WideFormat.h"

namespace Granite {

namespace {

// Read and written whole, without a lock: messages may come from any thread.
std::atomic<ILoggingHandler*> g_slot{nullptr};

constexpr const char16_t* kFile = u"Logging\\internal_logging";
constexpr const char16_t* kRegister = u"Granite::CLogger::RegisterHandler";
constexpr const char16_t* kUnregister = u"Granite::CLogger::UnregisterHandler";
constexpr DWORD kInvalidParameter = 87;
constexpr DWORD kInvalidState = 5023;
constexpr DWORD kMessageBufferChars = 1024;

// Handlers print as 32-bit numbers ("0x%08X"): the low half of the address.
unsigned int handlerNumber(const ILoggingHandler* handler) {
  // Example: a handler at 0x00007FF612345678 prints as 0x12345678.
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(handler));
}

struct ErrorText {
  // Fills the buffer with the system text for the code; a code missing from the table gives an
  // empty text.
  explicit ErrorText(DWORD code) { internal::SystemMessageText(code, text, kMessageBufferChars); }
  char16_t text[kMessageBufferChars];
};

}  // namespace

DWORD CLogger::RegisterHandler(ILoggingHandler* handler) {
  // Reporting the refusal through Log installs the default handler first when the slot is empty.
  if (!handler) {
    const ErrorText error(kInvalidParameter);
    Log(kGraniteLevelError, kFile, kRegister, 62, u"%s: Cannot Register (NULL) handler",
        error.text);
    return kInvalidParameter;
  }
  ILoggingHandler* current = g_slot.load();
  // The default handler may be replaced, and re-registering the handler already in the slot
  // returns 0.
  if (current && current != handler && current != &CDefaultLoggingHandler::Instance()) {
    const ErrorText error(kInvalidState);
    Log(kGraniteLevelError, kFile, kRegister, 72,
        u"%s: Registered Logging Handler 0x%08X cannot be replaced with 0x%08X", error.text,
        handlerNumber(current), handlerNumber(handler));
    return kInvalidState;
  }
  g_slot.store(handler);
  return 0;
}

DWORD CLogger::UnregisterHandler(ILoggingHandler* handler) {
  if (!handler) {
    const ErrorText error(kInvalidParameter);
    Log(kGraniteLevelError, kFile, kUnregister, 97, u"%s: Cannot Unregister (NULL) handler",
        error.text);
    return kInvalidParameter;
  }
  ILoggingHandler* current = g_slot.load();
  if (!current) {
    // The handler being unregistered is the only one there is to tell: it stands in the
    // slot while the message is delivered.
    const ErrorText error(kInvalidState);
    g_slot.store(handler);
    Log(kGraniteLevelError, kFile, kUnregister, 107,
        u"%s: Request to Unregister Logging handler 0x%08X, but none are registered", error.text,
        handlerNumber(handler));
    g_slot.store(nullptr);
    return kInvalidState;
  }
  if (current != handler) {
    const ErrorText error(kInvalidState);
    const char16_t* format =
        u"%s: Failed to Unregister Logging handler (requested handler 0x%08X != registered "
        u"handler 0x%08X)";
    // First to the registered handler, then to the requested one, standing in the slot.
    Log(kGraniteLevelError, kFile, kUnregister, 115, format, error.text, handlerNumber(handler),
        handlerNumber(current));
    // The requester stands in the slot only while the second report is delivered; the registered
    // handler is then put back.
    g_slot.store(handler);
    Log(kGraniteLevelError, kFile, kUnregister, 120, format, error.text, handlerNumber(handler),
        handlerNumber(current));
    g_slot.store(current);
    return kInvalidState;
  }
  // Only the registered handler itself can empty the slot.
  g_slot.store(nullptr);
  return 0;
}

void CLogger::Log(DWORD level, LPCWSTR file, LPCWSTR function, DWORD line, LPCWSTR format, ...) {
  // Another thread may empty the slot between this registration and the next load, so the result
  // is checked again.
  if (!g_slot.load()) RegisterHandler(&CDefaultLoggingHandler::Instance());
  ILoggingHandler* handler = g_slot.load();
  if (!handler) return;

  std::u16string text;
  bool formatted = true;
  va_list args;
  va_start(args, format);
  try {
    nx::format::vappend(text, format, args);
  } catch (const std::bad_alloc&) {
    formatted = false;
  }
  va_end(args);
  if (formatted) {
    handler->Log(level, file, function, line, text.c_str());
  } else {
    handler->Log(kGraniteLevelError, file, function, line,
                 u"General memory-allocation failure in Granite logger.");
  }
}

ILoggingHandler* CLogger::RegisteredHandler() { return g_slot.load(); }

namespace testing {
void ResetHandlerSlotForTesting() { g_slot.store(nullptr); }
}  // namespace testing

}  // namespace Granite
