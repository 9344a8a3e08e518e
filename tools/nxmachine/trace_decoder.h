// Decoding a trace session's events for people (one readable line each) and for tools
// (one JSON object per line). Events of the rollback tool's logger show their context
// block and UTF-8 text; any other event shows its header alone.
#pragma once

#include <optional>
#include <string>

#include "ETWEventContext.h"
#include "nxwin/etw.h"

namespace nx::tools {

struct DecodedEvent {
  const nx::etw::TraceRecord* record = nullptr;
  // Set for the logger's events whose context block and text are sound.
  std::optional<ETWLogging::internal::ETWEventContext> context;
  std::string text;  // UTF-8, invalid sequences replaced by U+FFFD
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::string guidText(const GUID& guid);

DecodedEvent decodeEvent(const nx::etw::TraceRecord& record);

// "2026-12-12 20:11:17.1234567Z" from FILETIME units (UTC).
std::string formatFileTime(std::int64_t fileTime);

std::string formatEventLine(const DecodedEvent& event);
std::string formatEventJson(const DecodedEvent& event);

// Bytes made valid UTF-8: each byte that does not start a well-formed sequence becomes
// U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);
// A JSON string literal (quotes included) of valid UTF-8 text.
std::string jsonString(std::string_view utf8);

}  // namespace nx::tools
