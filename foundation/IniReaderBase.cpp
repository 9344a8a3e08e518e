// CBaseIniReader: loading a file and parsing its lines.
#include <string>

#include "IniReader.h"
#include "WideFormat.h"
#include "nxwin/codepage.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/profile_strings.h"
#include "nxwin/text.h"

namespace Granite {

namespace {

// Lines are read as the C runtime's fgets reads them into a 1024-byte buffer: a longer
// line arrives as several pieces of at most 1023 characters.
constexpr std::size_t kMaxLineChars = 1023;

bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string trim(std::u16string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::u16string(s);
}

std::u16string fromAnsi(const char* line) {
  if (line == nullptr) return {};
  return nx::codepage::toWide(CP_THREAD_ACP, line);
}

// A file in UTF-16LE or UTF-8 with a byte-order mark, as the profile calls read and write
// it, turned into the narrow text the line reader expects (the thread's ANSI code page);
// any other file as it is.
std::string narrowFromMarkedText(std::string raw) {
  std::u16string wide;
  if (raw.size() >= 2 && static_cast<BYTE>(raw[0]) == 0xFF && static_cast<BYTE>(raw[1]) == 0xFE) {
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
      wide.push_back(static_cast<char16_t>(static_cast<BYTE>(raw[i]) |
                                           (static_cast<BYTE>(raw[i + 1]) << 8)));
  } else if (raw.starts_with("\xEF\xBB\xBF")) {
    wide = nx::text::fromUtf8(std::string_view(raw).substr(3));
  } else {
    return raw;
  }
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// The whole file in text mode (CR LF read as LF); false when it cannot be opened.
bool readTextFile(LPCWSTR path, std::string& text) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string raw;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) raw.append(chunk, got);
  CloseHandle(file);
  raw = narrowFromMarkedText(std::move(raw));
  text.clear();
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text.push_back(raw[i]);
  return true;
}

}  // namespace

bool CBaseIniReader::Load(LPCWSTR path) {
  if (!path || !*path) return false;
  m_sPath = path;
  m_sCurrentSection.clear();
  m_valueCount = 0;
  m_sectionCount = 0;
  std::string text;
  if (!readTextFile(path, text)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) m_sPath.clear();
    return false;
  }
  // Each line end is found once, so that a long line costs its length and not its length
  // times its number of pieces.
  std::size_t pos = 0;
  std::size_t lineEnd = 0;
  std::string piece;
  while (pos < text.size()) {
    if (pos >= lineEnd) {
      const std::size_t newline = text.find('\n', pos);
      lineEnd = newline == std::string::npos ? text.size() : newline + 1;
    }
    const std::size_t take = std::min(lineEnd - pos, kMaxLineChars);
    piece.assign(text, pos, take);
    ParseLine(piece.c_str());  // a NUL inside the line ends it, as for a C string
    pos += take;
  }
  return true;
}

void CBaseIniReader::ParseLine(const char* line) {
  const std::u16string text = trim(fromAnsi(line));
  if (text.empty() || text.front() == u';') return;
  if (text.front() == u'[' && text.back() == u']' && text.size() >= 2) {
    std::u16string name = trim(std::u16string_view(text).substr(1, text.size() - 2));
    if (!name.empty()) {
      m_sCurrentSection = std::move(name);
      ++m_sectionCount;
    }
    return;
  }
  const std::size_t eq = text.find(u'=');
  if (eq == std::u16string::npos) return;
  const std::u16string name = trim(std::u16string_view(text).substr(0, eq));
  const std::u16string value = trim(std::u16string_view(text).substr(eq + 1));
  if (SetValue(m_sCurrentSection, name, value, false)) ++m_valueCount;
}

bool CBaseIniReader::GetIntValue(LPCWSTR section, LPCWSTR name, LONG& value) {
  if (!section || !name) return false;
  return GetIntByKey(std::u16string(section) + u"." + name, value);
}

bool CBaseIniReader::GetStringValue(LPCWSTR section, LPCWSTR name, std::u16string& value) {
  if (!section || !name) return false;
  return GetStringByKey(std::u16string(section) + u"." + name, value);
}

bool CBaseIniReader::WriteIntValue(LPCWSTR section, LPCWSTR name, LONG value) {
  const std::u16string text = nx::format::format(u"%d", value);
  return WriteStringValue(section, name, text.c_str());
}

bool CBaseIniReader::WriteStringValue(LPCWSTR section, LPCWSTR name, LPCWSTR text) {
  if (m_sPath.empty() || !section || !name || !text) return false;
  if (!WritePrivateProfileStringW(section, name, text, m_sPath.c_str())) return false;
  return SetValue(section, name, text, true);
}

}  // namespace Granite
