/*
 * Turns raw trace records into text in two shapes. decodeEvent treats a record as one of the
 * logger's events only if its class GUID, its two fields and the context block's declared text
 * length all agree; it then keeps the parsed context and the text made valid UTF-8.
 * formatEventLine and formatEventJson print either that context or, for any other record, just the
 * header and field sizes. Every string reaching jsonString first passes through sanitizeUtf8 or
 * utf8Of, because jsonString copies bytes of 0x80 and above unchanged.
 */
#include "trace_decoder.h"

#include <chrono>
#include <cstdio>

#include "ETWLogging.h"
#include "nxwin/com.h"
#include "nxwin/text.h"

namespace nx::tools {

namespace {

using ETWLogging::CETWLogging;


// UTF-16 from a context block, which may hold lone surrogates: made valid on the way.
std::string utf8Of(const std::u16string& text) {
  std::u16string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A high surrogate followed by a low one is copied as a pair, and any other surrogate becomes
    // U+FFFD. For D83D DE00 both units stay; for D83D 0041 the output is U+FFFD then 'A', so
    // toUtf8 never sees a lone half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      clean.push_back(c);
      clean.push_back(text[++i]);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      clean.push_back(u'\xFFFD');
    } else {
      clean.push_back(c);
    }
  }
  return nx::text::toUtf8(clean);
}

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The caller keeps i below s.size(), and cont checks bounds itself, so a sequence cut short by
  // the end of s yields 0 instead of a read past it. Lead bytes 0x80 to 0xC1 and 0xF5 upward fall
  // through to 0.
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  const auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    // An F0 lead needs a second byte of at least 0x90 or it is overlong; F4 needs one below 0x90
    // to stay within U+10FFFF.
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

void appendJsonField(std::string& out, const char* name, const std::string& jsonValue) {
  // The comma goes in only once something follows the opening brace, so out must begin with "{"
  // and the first field gets none.
  if (out.size() > 1) out += ',';
  out += '"';
  out += name;
  out += "\":";
  out += jsonValue;
}

std::string fieldSizes(const nx::etw::TraceRecord& r) {
  std::string sizes;
  for (const auto& f : r.fields) sizes += (sizes.empty() ? "" : ",") + std::to_string(f.size());
  return sizes;
}

}  // namespace

std::string guidText(const GUID& g) {
  char16_t buffer[40];
  StringFromGUID2(g, buffer, 40);
  return nx::text::toUtf8(buffer);
}

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequenceLength(bytes, i);
    // An invalid byte is replaced alone and skipped by one, and the next byte is tried as a fresh
    // start. E2 82 at the end of the input, a cut-off three-byte sequence, gives two U+FFFD.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

DecodedEvent decodeEvent(const nx::etw::TraceRecord& record) {
  DecodedEvent e;
  // The result points at record rather than copying it, so record must outlive every use of the
  // returned event.
  e.record = &record;
  // A record that fails any check returns with no context and empty text, and the formatters print
  // it as a header-only event.
  if (record.guid != CETWLogging::kEventClassGuid || record.fields.size() != 2) return e;
  auto context = ETWLogging::internal::ReadContextBlock(record.fields[0]);
  // When the declared text length differs from the second field's size, the parsed block is
  // dropped as well.
  if (!context || context->textBytes != record.fields[1].size()) return e;
  e.context = std::move(context);
  const auto& text = record.fields[1];
  e.text = sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  return e;
}

std::string formatFileTime(std::int64_t fileTime) {
  using namespace std::chrono;
  // FILETIME counts 100 ns units from 1601; this is the 11644473600 seconds up to 1970, in those
  // units.
  constexpr std::int64_t kEpochDifference = 116444736000000000;
  const std::int64_t units = fileTime - kEpochDifference;  // 100 ns since 1970
  std::int64_t seconds = units / 10000000;
  std::int64_t fraction = units % 10000000;
  // Division truncates toward zero, so times before 1970 move down one second to keep the fraction
  // positive. Units -1 gives seconds -1 and fraction 9999999, printed as 1969-12-31
  // 23:59:59.9999999Z.
  if (fraction < 0) {
    fraction += 10000000;
    --seconds;
  }
  const sys_days day = floor<days>(sys_seconds{std::chrono::seconds{seconds}});
  const year_month_day ymd{day};
  const hh_mm_ss<std::chrono::seconds> time{std::chrono::seconds{seconds} - day.time_since_epoch()};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02ld:%02ld:%02ld.%07ldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()), static_cast<long>(fraction));
  return buffer;
}

std::string formatEventLine(const DecodedEvent& e) {
  const auto& r = *e.record;
  std::string line = formatFileTime(r.timeStamp) + " [" + std::to_string(r.processId) + ":" +
                     std::to_string(r.threadId) + "] level " + std::to_string(r.level);
  // Records without a sound context show their class GUID, type, version and field sizes (e.g.
  // "12,40") in place of the message.
  if (!e.context) {
    return line + " event " + guidText(r.guid) + " type " + std::to_string(r.type) + " version " +
           std::to_string(r.version) + " fields [" + fieldSizes(r) + "]";
  }
  const auto& c = *e.context;
  return line + " " + utf8Of(c.group) + " " + utf8Of(c.executable) + " " + utf8Of(c.file) + ":" +
         std::to_string(c.line) + " " + utf8Of(c.function) + " (" + utf8Of(c.moduleFolder) + " " +
         utf8Of(c.moduleVersion) + ") " + e.text;
}

std::string formatEventJson(const DecodedEvent& e) {
  const auto& r = *e.record;
  std::string out = "{";
  appendJsonField(out, "time", jsonString(formatFileTime(r.timeStamp)));
  appendJsonField(out, "process", std::to_string(r.processId));
  appendJsonField(out, "thread", std::to_string(r.threadId));
  appendJsonField(out, "level", std::to_string(r.level));
  appendJsonField(out, "event", jsonString(guidText(r.guid)));
  appendJsonField(out, "type", std::to_string(r.type));
  appendJsonField(out, "version", std::to_string(r.version));
  if (!e.context) {
    std::string sizes = "[" + fieldSizes(r) + "]";
    appendJsonField(out, "field_sizes", sizes);
    return out + "}";
  }
  const auto& c = *e.context;
  appendJsonField(out, "context_process", std::to_string(c.processId));
  appendJsonField(out, "context_thread", std::to_string(c.threadId));
  appendJsonField(out, "executable", jsonString(utf8Of(c.executable)));
  appendJsonField(out, "file", jsonString(utf8Of(c.file)));
  appendJsonField(out, "function", jsonString(utf8Of(c.function)));
  appendJsonField(out, "line", std::to_string(c.line));
  appendJsonField(out, "module_folder", jsonString(utf8Of(c.moduleFolder)));
  appendJsonField(out, "module_version", jsonString(utf8Of(c.moduleVersion)));
  appendJsonField(out, "group", jsonString(utf8Of(c.group)));
  appendJsonField(out, "text", jsonString(e.text));
  return out + "}";
}

}  // namespace nx::tools
