// CObfuscatedIniReader: the in-memory store, decoding at load time, obfuscated writes.
#include <climits>
#include <cstring>

#include "IniReader.h"
#include "IniReaderValueCodec.h"
#include "WideFormat.h"
#include "nxwin/codepage.h"
#include "nxwin/profile_strings.h"

namespace Granite {

namespace {

using internal::BytesFromHex;
using internal::kIniHeaderSize;

// Initial bucket count passed to the pending-header map and to every section's record table when
// it is first created.
constexpr std::size_t kInitialBuckets = 17;
constexpr std::u16string_view kHeaderPrefix = u"4E585247";  // "NXRG" in hexadecimal
// That is 2 * 36 + 2 = 74 characters; SetValue treats a value as a header only when it has exactly
// this length and begins with kHeaderPrefix.
constexpr std::size_t kHeaderTextLength = 2 * kIniHeaderSize + 2;  // with the checksum byte

// Both conversions use the calling thread's ANSI code page, so a text value's enciphered bytes
// depend on it; fromAnsi reverses toAnsi when DecodeValue restores the text.
std::string toAnsi(std::u16string_view text) {
  return nx::codepage::toNarrow(CP_THREAD_ACP, text);
}

std::u16string fromAnsi(const std::string& bytes) {
  return nx::codepage::toWide(CP_THREAD_ACP, bytes);
}

// Decimal text as _wtol reads it: blanks, an optional sign, leading digits; 0 without
// digits; clamped to the 32-bit range.
LONG parseDecimal(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  // The flag is set only for '-', but i steps past either sign; a text with no digits after it
  // yields 0.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + (text[i] - u'0');
    // Stopping once past INT_MAX + 1 keeps the running value far from long long overflow, and the
    // clamps below finish the job: "-2147483649" reaches 2147483649, is negated and clamps to
    // INT_MIN.
    if (v > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<LONG>(v);
}

// Four little-endian bytes, the order DecodeValue reassembles: 258 gives 02 01 00 00.
std::string numberBytes(LONG value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(static_cast<DWORD>(value) >> (8 * i));
  return bytes;
}

}  // namespace

std::size_t IniKeyHash::operator()(const std::u16string& key) const {
  std::uint32_t h = 0;
  // Multiply-by-33 hash over UTF-16 units, wrapping at 32 bits: "ab" gives (0 * 33 + 97) * 33 + 98
  // = 3299.
  for (char16_t c : key) h = h * 33 + c;
  return h;
}

CObfuscatedIniReader::CObfuscatedIniReader()
    : m_pendingHeaders(kInitialBuckets), m_sections(kInitialBuckets) {}

CObfuscatedIniReader::~CObfuscatedIniReader() {
  m_pendingHeaders.clear();
  m_sections.clear();
}

// Both stores are emptied before the base load. Headers collected in m_pendingHeaders during it
// are decoded only afterwards, against the records then stored. The base load's result is returned
// whether or not any header decodes.
bool CObfuscatedIniReader::Load(LPCWSTR path) {
  m_pendingHeaders.clear();
  m_sections.clear();
  const bool loaded = CBaseIniReader::Load(path);
  DecodePendingHeaders();
  m_pendingHeaders.clear();
  return loaded;
}

bool CObfuscatedIniReader::SetValue(const std::u16string& section, const std::u16string& name,
                                    const std::u16string& value, bool replace) {
  const auto existing = m_sections.find(section);
  // Without replace, a name already present in the section wins and nothing changes.
  if (existing != m_sections.end() && !replace && existing->second.count(name)) return false;
  // A name starting with '_' that holds a header-shaped value is not stored as a record. It is
  // kept under "section.name" with the underscore dropped, so "_Port" in section Net waits as
  // "Net.Port" for DecodePendingHeaders.
  if (!name.empty() && name.front() == u'_' && value.size() == kHeaderTextLength &&
      value.compare(0, kHeaderPrefix.size(), kHeaderPrefix) == 0) {
    m_pendingHeaders[section + u"." + name.substr(1)] = value;
    return false;
  }
  // try_emplace creates the section's table only on first use; records[name] then overwrites any
  // earlier record as plain, undecoded text.
  auto& records = m_sections.try_emplace(section, kInitialBuckets).first->second;
  records[name] = ValueRecord{value, false, TYPE_TEXT};
  return true;
}

void CObfuscatedIniReader::DecodePendingHeaders() {
  // DecodeValue's result is ignored, so a header with no matching record or a bad digest just
  // leaves that record as raw undecoded text.
  for (const auto& [key, header] : m_pendingHeaders) DecodeValue(key, header);
}

bool CObfuscatedIniReader::DecodeValue(const std::u16string& key, const std::u16string& headerText) {
  ValueRecord* record = FindRecord(key);
  if (!record) return false;
  const auto headerBytes = BytesFromHex(headerText, kIniHeaderSize);
  if (!headerBytes) return false;
  const auto header = internal::ParseIniHeader(*headerBytes);
  if (!header) return false;
  std::size_t n = 0;
  // The payload byte count comes from the record text for text values; 11 hex characters give (11
  // - 1) / 2 = 5 bytes. Numbers always take 4.
  if (header->type == TYPE_TEXT)
    n = record->text.empty() ? 0 : (record->text.size() - 1) / 2;  // leaves out the checksum
  else if (header->type == TYPE_NUMBER)
    n = 4;
  else
    return false;
  // Only the first n digit pairs are read; characters beyond them are not checked.
  const auto payload = BytesFromHex(record->text, n);
  if (!payload) return false;
  const auto plain = internal::DecodeIniPayload(*header, *payload);
  if (!plain) return false;
  if (header->type == TYPE_TEXT) {
    record->text = fromAnsi(*plain);
  } else {
    DWORD v = 0;
    // Bytes are reassembled little-endian and printed as signed decimal, so FF FF FF FF becomes
    // "-1".
    for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(static_cast<BYTE>((*plain)[i])) << (8 * i);
    record->text = nx::format::format(u"%d", static_cast<LONG>(v));
  }
  // The record counts as decoded only on this full success; any earlier return leaves its text and
  // flags untouched.
  record->decoded = true;
  record->type = header->type;
  return true;
}

CObfuscatedIniReader::ValueRecord* CObfuscatedIniReader::FindRecord(const std::u16string& key) {
  // The key is split at its first dot; a key without a dot looks up name "" in section "".
  const std::size_t dot = key.find(u'.');
  const std::u16string section = dot == std::u16string::npos ? u"" : key.substr(0, dot);
  const std::u16string name = dot == std::u16string::npos ? u"" : key.substr(dot + 1);
  const auto s = m_sections.find(section);
  if (s == m_sections.end()) return nullptr;
  const auto r = s->second.find(name);
  return r == s->second.end() ? nullptr : &r->second;
}

bool CObfuscatedIniReader::GetStringByKey(const std::u16string& key, std::u16string& value) {
  const ValueRecord* record = FindRecord(key);
  // With m_bDecodedOnly set, only records filled by DecodeValue or by a write are returned; plain
  // INI entries are hidden.
  if (!record || (m_bDecodedOnly && !record->decoded)) return false;
  value = record->text;
  return true;
}

bool CObfuscatedIniReader::GetIntByKey(const std::u16string& key, LONG& value) {
  std::u16string text;
  if (!GetStringByKey(key, text)) return false;
  // This still succeeds when the text has no digits; value is then 0, as parseDecimal gives.
  value = parseDecimal(text);
  return true;
}

bool CObfuscatedIniReader::GetSectionValues(LPCWSTR section,
                                            std::map<std::u16string, std::u16string>& values) {
  // A null section looks up "". Records are merged into values without clearing it, and every
  // record's text is copied whatever its decoded flag or m_bDecodedOnly.
  const auto s = m_sections.find(section ? section : u"");
  if (s == m_sections.end()) return false;
  for (const auto& [name, record] : s->second) values[name] = record.text;
  return true;
}

bool CObfuscatedIniReader::WriteObfuscated(LPCWSTR section, LPCWSTR name, const std::string& payload,
                                           DWORD type) {
  if (!section || !name) return false;
  // An empty payload gives no encoding, so the write fails before the file is touched.
  auto encoded = internal::EncodeIniValue(payload, type);
  if (!encoded) return false;
  const std::u16string headerName = u"_" + std::u16string(name);
  // The header goes under "_name" first; the short-circuit skips the payload write when the header
  // write fails.
  return WritePrivateProfileStructW(section, headerName.c_str(), encoded->header.data(),
                                    static_cast<UINT>(encoded->header.size()), m_sPath.c_str()) &&
         WritePrivateProfileStructW(section, name, encoded->payload.data(),
                                    static_cast<UINT>(encoded->payload.size()), m_sPath.c_str());
}

void CObfuscatedIniReader::StoreDecoded(const std::u16string& section, const std::u16string& name,
                                        const std::u16string& text, DWORD type) {
  auto& records = m_sections.try_emplace(section, kInitialBuckets).first->second;
  // This mirrors a successful write in memory, marked decoded so GetStringByKey returns it even
  // with m_bDecodedOnly set.
  records[name] = ValueRecord{text, true, type};
}

bool CObfuscatedIniReader::WriteStringValue(LPCWSTR section, LPCWSTR name, LPCWSTR text) {
  // An empty text fails, because its ANSI form is empty and EncodeIniValue rejects it. The store
  // keeps the UTF-16 text, not the ANSI bytes.
  if (!text || !WriteObfuscated(section, name, toAnsi(text), TYPE_TEXT)) return false;
  StoreDecoded(section, name, text, TYPE_TEXT);
  return true;
}

bool CObfuscatedIniReader::WriteIntValue(LPCWSTR section, LPCWSTR name, LONG value) {
  if (m_sPath.empty() || !WriteObfuscated(section, name, numberBytes(value), TYPE_NUMBER)) return false;
  // The stored text is the same "%d" form DecodeValue produces, so -5 reads back as "-5".
  StoreDecoded(section, name, nx::format::format(u"%d", value), TYPE_NUMBER);
  return true;
}

}  // namespace Granite
