#include "reg_file_writer.h"

#include <optional>

#include "nxwin/text.h"
#include "reg_file_syntax.h"

namespace nx::tools {

namespace {

constexpr std::u16string_view kCrLf = u"\r\n";

std::u16string quoted(std::u16string_view text) {
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

// The text regedit writes for a REG_SZ: the data up to its first NUL, so that empty data
// is "" and anything after an embedded NUL is not shown. Nothing when that text holds a line
// break, which would end the line in the middle of the string: such a value is written as
// hex(1) so that the file can be read back.
std::optional<std::u16string> exportedString(const RegValue& value) {
  auto text = utf16Text(value.data);
  if (const auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  if (text.find_first_of(u"\r\n") != std::u16string::npos) return std::nullopt;
  return text;
}

void appendHexByte(std::u16string& out, BYTE b) {
  out.push_back(nx::text::hexDigit(b >> 4, nx::text::HexCase::Lower));
  out.push_back(nx::text::hexDigit(b, nx::text::HexCase::Lower));
}

// "hex:01,02,..." with regedit's wrapping: once a line passes column 76 after a comma and more
// bytes follow, it ends with "\" and the next line starts with two spaces.
void appendHexData(std::u16string& out, std::size_t column, const std::vector<BYTE>& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    appendHexByte(out, data[i]);
    column += 2;
    if (i + 1 == data.size()) break;
    out.push_back(u',');
    ++column;
    if (column > kRegFileWrapColumn) {
      out += u"\\";
      out += kCrLf;
      out += u"  ";
      column = 2;
    }
  }
}

}  // namespace

std::u16string regFileValueText(const RegValue& value) {
  std::u16string out = value.name.empty() ? std::u16string(u"@") : quoted(value.name);
  out.push_back(u'=');
  if (value.type == REG_SZ) {
    if (const auto text = exportedString(value)) return out + quoted(*text);
  }
  if (value.type == REG_DWORD && value.data.size() == 4) {
    out += u"dword:";
    for (std::size_t i = 4; i-- > 0;) appendHexByte(out, value.data[i]);
    return out;
  }
  if (value.type == REG_BINARY) {
    out += u"hex:";
  } else {
    out += u"hex(";
    std::u16string digits;
    DWORD t = value.type;
    do {
      digits.insert(digits.begin(), nx::text::hexDigit(t, nx::text::HexCase::Lower));
      t >>= 4;
    } while (t != 0);
    out += digits + u"):";
  }
  appendHexData(out, out.size(), value.data);
  return out;
}

std::u16string regFileText(std::span<const RegFileKey> keys) {
  std::u16string out(kRegFileHeader5);
  out += kCrLf;
  out += kCrLf;
  for (const auto& key : keys) {
    out += u"[" + key.path + u"]";
    out += kCrLf;
    for (const auto& v : key.values) {
      out += regFileValueText(v);
      out += kCrLf;
    }
    out += kCrLf;
  }
  return out;
}

std::vector<BYTE> regFileBytes(std::u16string_view text) {
  std::vector<BYTE> out{0xFF, 0xFE};
  const auto body = utf16Bytes(text, false);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace nx::tools
