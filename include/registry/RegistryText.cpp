/*
 * Converts registry names and string data between UTF-16 and narrow code pages. CAnsiRegistryName
 * narrows a name, while CRegistryWideName sends it to a code page and back, skipping the trip for
 * ASCII on a page that keeps ASCII. Both directions of string data share forEachText, which walks
 * NUL-separated texts bounded by the byte count. WidenRegistryText and NarrowRegistryText then
 * append their own terminators. Stored UTF-16 is always copied into a fresh u16string before it is
 * read.
 */
#include "RegistryText.h"

#include <cstring>
#include <new>
#include <string_view>

#include "nxwin/codepage.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace {

// Splits terminated texts off `data`; the last one may lack its terminator. Stops after
// the first text for REG_SZ and at the first empty text for REG_MULTI_SZ.
template <class CharT, class Fn>
DWORD forEachText(DWORD type, std::basic_string_view<CharT> data, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find(CharT{}, pos);
    if (end == std::basic_string_view<CharT>::npos) end = data.size();
    const auto text = data.substr(pos, end - pos);
    // For REG_MULTI_SZ, data "a\0b\0\0" yields "a" and "b" and then stops at the empty text; a
    // final "c" with no terminator is still passed on as a text.
    if (type == REG_MULTI_SZ && text.empty()) break;
    if (const DWORD rc = fn(text); rc != ERROR_SUCCESS) return rc;
    if (type == REG_SZ) return ERROR_SUCCESS;
    // When no terminator was found, end equals data.size(), so pos passes the end and the loop
    // stops.
    pos = end + 1;
  }
  // A REG_SZ value without any characters is still one (empty) text.
  if (type == REG_SZ) return fn(std::basic_string_view<CharT>{});
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CAnsiRegistryName::Convert(LPCWSTR name) {
  m_isNull = (name == nullptr);
  m_text.clear();
  if (m_isNull) return ERROR_SUCCESS;
  try {
    // The string keeps its own terminator.
    return nx::codepage::appendNarrow(CP_THREAD_ACP, std::u16string_view(name), m_text);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

DWORD CRegistryWideName::Convert(LPCWSTR name, UINT codePage) {
  // This points at the caller's string until a conversion is needed, so Get stays valid only while
  // that string lives.
  m_name = name;
  m_converted.clear();
  if (name == nullptr) return ERROR_SUCCESS;
  const std::u16string_view text(name);
  // Both parts of the test are needed, because an ASCII name only comes through unchanged on a
  // page that keeps ASCII.
  if (IsAsciiText(text.data(), text.size()) && nx::codepage::keepsAscii(codePage))
    return ERROR_SUCCESS;
  try {
    std::string narrow;
    if (const DWORD rc = nx::codepage::appendNarrow(codePage, text, narrow); rc != ERROR_SUCCESS)
      return rc;
    if (const DWORD rc = nx::codepage::appendWide(codePage, narrow, m_converted);
        rc != ERROR_SUCCESS)
      return rc;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  // This is set only after both conversions succeed, so on failure Get still returns the caller's
  // name.
  m_name = m_converted.c_str();
  return ERROR_SUCCESS;
}

bool IsAsciiText(const char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] >= 0x80) return false;
  return true;
}

DWORD AnsiFormOfStoredText(UINT codePage, const BYTE* data, DWORD byteCount, std::string& out) {
  out.clear();
  if (data == nullptr && byteCount > 0) return ERROR_INVALID_PARAMETER;
  try {
    // Copied out so that unaligned bytes are never read as char16_t.
    std::u16string wide(byteCount / sizeof(char16_t), u'\0');
    // The division drops an odd trailing byte: 5 bytes become 2 code units.
    if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * sizeof(char16_t));
    if (IsAsciiText(wide.data(), wide.size()) && nx::codepage::keepsAscii(codePage)) {
      // Each ASCII code unit narrows to the same byte value, so no code-page call is made.
      out.assign(wide.begin(), wide.end());
      return ERROR_SUCCESS;
    }
    return nx::codepage::appendNarrow(codePage, wide, out);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

bool IsConvertedTextType(DWORD type) { return type == REG_SZ || type == REG_MULTI_SZ; }

DWORD WidenRegistryText(UINT codePage, DWORD type, const BYTE* text, DWORD byteCount, BYTE* out,
                        DWORD* size) {
  // A null text is accepted only when byteCount is 0, which gives one empty text for REG_SZ.
  if (size == nullptr || !IsConvertedTextType(type) || (text == nullptr && byteCount > 0))
    return ERROR_INVALID_PARAMETER;
  std::u16string wide;
  try {
    const std::string_view narrow(reinterpret_cast<const char*>(text), byteCount);
    const DWORD rc = forEachText<char>(type, narrow, [&](std::string_view t) {
      const DWORD r = nx::codepage::appendWide(codePage, t, wide);
      wide.push_back(u'\0');
      return r;
    });
    if (rc != ERROR_SUCCESS) return rc;
    // The extra NUL closes the list: the texts "a" and "b" give a\0b\0\0, which is 6 code units or
    // 12 bytes.
    if (type == REG_MULTI_SZ) wide.push_back(u'\0');
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }

  const std::size_t needed = wide.size() * sizeof(char16_t);
  // *size is a DWORD, so a result that cannot be reported in it is refused.
  if (needed > 0xFFFFFFFFu) return ERROR_INVALID_DATA;
  const DWORD capacity = *size;
  *size = static_cast<DWORD>(needed);
  if (out == nullptr) return ERROR_SUCCESS;
  // The whole buffer is zeroed before the size check, so a short buffer comes back cleared.
  std::memset(out, 0, capacity);
  // The comparison is in code units, so an odd capacity rounds down: 11 bytes cannot hold the 6
  // units above.
  if (capacity / sizeof(char16_t) < wide.size()) return ERROR_MORE_DATA;
  std::memcpy(out, wide.data(), needed);
  return ERROR_SUCCESS;
}

DWORD NarrowRegistryText(UINT codePage, DWORD type, const BYTE* data, DWORD byteCount,
                         std::string& out) {
  out.clear();
  if (!IsConvertedTextType(type) || (data == nullptr && byteCount > 0))
    return ERROR_INVALID_PARAMETER;
  try {
    // Copied out so that a caller's unaligned bytes are never read as char16_t.
    std::u16string wide(byteCount / sizeof(char16_t), u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * sizeof(char16_t));
    const DWORD rc = forEachText<char16_t>(type, wide, [&](std::u16string_view t) {
      const DWORD r = nx::codepage::appendNarrow(codePage, t, out);
      out.push_back('\0');
      return r;
    });
    if (rc != ERROR_SUCCESS) return rc;
    // This mirrors the wide side: "a" and "b" give a\0b\0\0 in 6 bytes.
    if (type == REG_MULTI_SZ) out.push_back('\0');
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}
