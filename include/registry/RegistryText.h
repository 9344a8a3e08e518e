// Text conversions at the edge of the ANSI registry API: wide names become the thread's
// ANSI code page, and REG_SZ / REG_MULTI_SZ data moves between a narrow code page and the
// caller's UTF-16 buffer. Stored text is never trusted to carry its terminators: every
// conversion is bounded by the byte count and adds the terminators itself.
#pragma once

#include <string>

#include "nxwin/types.h"

// A wide registry name (key path or value name) in the thread's ANSI code page.
// A null name stays null, so that the registry sees "no name" rather than "".
class CAnsiRegistryName {
 public:
  // 0, the conversion's GetLastError(), or ERROR_OUTOFMEMORY.
  DWORD Convert(LPCWSTR name);
  LPCSTR Get() const { return m_isNull ? nullptr : m_text.c_str(); }

 private:
  std::string m_text;
  bool m_isNull = true;
};

// A wide registry name as the ANSI registry API sees it: taken through the ANSI code page
// `codePage` and back, so that characters the page lacks become '?' just as they do on
// their way through the ANSI calls. ASCII names on a page that keeps ASCII (every ANSI
// page Windows ships) are used as they are, without a copy. A null name stays null.
class CRegistryWideName {
 public:
  // 0, the conversion's GetLastError(), or ERROR_OUTOFMEMORY.
  DWORD Convert(LPCWSTR name, UINT codePage);
  LPCWSTR Get() const { return m_name; }

 private:
  LPCWSTR m_name = nullptr;
  std::u16string m_converted;
};

// True when every code unit of `text` is ASCII.
bool IsAsciiText(const char16_t* text, std::size_t length);

// The bytes the ANSI registry API delivers for stored UTF-16 string data of `byteCount`
// bytes: every code unit in `codePage`, terminators and embedded NULs as stored, an odd
// trailing byte dropped.
DWORD AnsiFormOfStoredText(UINT codePage, const BYTE* data, DWORD byteCount, std::string& out);

// True for the two types whose data is text in a code page (REG_SZ, REG_MULTI_SZ).
bool IsConvertedTextType(DWORD type);

// Converts narrow REG_SZ or REG_MULTI_SZ data of `byteCount` bytes in `codePage` into the
// UTF-16 buffer `out`, whose capacity in bytes is `*size` on entry. On return `*size`
// holds the bytes delivered (terminators included) or, with ERROR_MORE_DATA, the bytes
// needed; the buffer is then left zeroed. A null `out` asks for the size only and gives 0.
DWORD WidenRegistryText(UINT codePage, DWORD type, const BYTE* text, DWORD byteCount, BYTE* out,
                        DWORD* size);

// Converts UTF-16 REG_SZ or REG_MULTI_SZ data of `byteCount` bytes into `codePage`, with a
// terminator after every text and, for REG_MULTI_SZ, the final empty text.
DWORD NarrowRegistryText(UINT codePage, DWORD type, const BYTE* data, DWORD byteCount,
                         std::string& out);
