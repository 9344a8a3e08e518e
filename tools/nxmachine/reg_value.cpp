#include "reg_value.h"

#include <cstdio>

#include "nxwin/text.h"

namespace nx::tools {

namespace {

struct TypeName {
  DWORD type;
  std::string_view name;
  bool addable;  // accepted by reg add /t
};

// Names that reg add /t accepts besides the types' own.
struct TypeAlias {
  std::string_view name;
  DWORD type;
};
constexpr TypeAlias kAddAliases[] = {{"REG_DWORD_LITTLE_ENDIAN", REG_DWORD}};

constexpr TypeName kTypes[] = {
    {REG_NONE, "REG_NONE", true},
    {REG_SZ, "REG_SZ", true},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ", true},
    {REG_BINARY, "REG_BINARY", true},
    {REG_DWORD, "REG_DWORD", true},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN", true},
    {REG_LINK, "REG_LINK", false},
    {REG_MULTI_SZ, "REG_MULTI_SZ", true},
    {REG_RESOURCE_LIST, "REG_RESOURCE_LIST", false},
    {REG_FULL_RESOURCE_DESCRIPTOR, "REG_FULL_RESOURCE_DESCRIPTOR", false},
    {REG_RESOURCE_REQUIREMENTS_LIST, "REG_RESOURCE_REQUIREMENTS_LIST", false},
    {REG_QWORD, "REG_QWORD", true},
};

std::u16string ascii(std::string_view s) { return nx::text::widenBytes(s); }

std::u16string hexUpper(const std::vector<BYTE>& data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::u16string out;
  out.reserve(data.size() * 2);
  for (BYTE b : data) {
    out.push_back(static_cast<char16_t>(kDigits[b >> 4]));
    out.push_back(static_cast<char16_t>(kDigits[b & 0xF]));
  }
  return out;
}

std::uint64_t littleEndian(const std::vector<BYTE>& data, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = (v << 8) | data[i];
  return v;
}

// Decimal, or hex after 0x; nothing on overflow or stray characters. With `allowNegative`,
// a decimal number may carry a minus sign and wraps as the C runtime's strtoull does
// ("-1" is all ones); a negative hex number is still refused.
std::optional<std::uint64_t> parseNumber(std::u16string_view text, std::uint64_t max,
                                         bool allowNegative = false) {
  if (allowNegative && text.size() > 1 && text[0] == u'-') {
    const auto rest = text.substr(1);
    if (rest.size() > 1 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X'))
      return std::nullopt;
    const auto magnitude = parseNumber(rest, max);
    if (!magnitude) return std::nullopt;
    return (0 - *magnitude) & max;
  }
  unsigned base = 10;
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char16_t c : text) {
    const int d = nx::text::hexDigitValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    if (v > (max - static_cast<unsigned>(d)) / base) return std::nullopt;
    v = v * base + static_cast<unsigned>(d);
  }
  return v;
}

std::vector<BYTE> littleEndianBytes(std::uint64_t v, std::size_t size) {
  std::vector<BYTE> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<BYTE>(v >> (8 * i));
  return out;
}

}  // namespace

std::string typeName(DWORD type) {
  for (const auto& t : kTypes)
    if (t.type == type) return std::string(t.name);
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(type));
  return buf;
}

std::optional<DWORD> typeFromAddName(std::string_view name) {
  const auto wide = ascii(name);
  for (const auto& t : kTypes)
    if (t.addable && nx::text::equalsIgnoreCase(wide, ascii(t.name))) return t.type;
  for (const auto& a : kAddAliases)
    if (nx::text::equalsIgnoreCase(wide, ascii(a.name))) return a.type;
  return std::nullopt;
}

std::vector<BYTE> utf16Bytes(std::u16string_view text, bool terminate) {
  std::vector<BYTE> out;
  out.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminate) out.insert(out.end(), {0, 0});
  return out;
}

std::u16string utf16Text(const std::vector<BYTE>& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

std::u16string queryDataText(const RegValue& value, std::u16string_view separator) {
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      auto text = utf16Text(value.data);
      if (const auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
      return text;
    }
    case REG_MULTI_SZ: {
      auto text = utf16Text(value.data);
      // Drop the list terminator, then join the strings with the separator.
      while (!text.empty() && text.back() == u'\0') text.pop_back();
      std::u16string out;
      for (char16_t c : text) {
        if (c == u'\0')
          out += separator;
        else
          out.push_back(c);
      }
      return out;
    }
    case REG_DWORD:
    case REG_QWORD:
      if (value.data.size() == (value.type == REG_DWORD ? 4u : 8u)) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "0x%llx",
                      static_cast<unsigned long long>(littleEndian(value.data, value.data.size())));
        return ascii(buf);
      }
      break;
    default:
      break;
  }
  return hexUpper(value.data);
}

std::optional<std::vector<BYTE>> dataFromArgument(DWORD type, const std::u16string* text,
                                                  std::u16string_view separator) {
  const std::u16string_view given = text ? std::u16string_view(*text) : std::u16string_view();
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_NONE:  // reg.exe stores REG_NONE data as text too
      return utf16Bytes(given, true);
    case REG_MULTI_SZ: {
      // The list with its terminator; no data at all is an empty text.
      if (given.empty()) return utf16Bytes(u"", true);
      // A lone separator is one empty string.
      if (given == separator) return utf16Bytes(std::u16string(1, u'\0'), true);
      std::u16string joined;
      std::u16string_view rest = given;
      while (!rest.empty()) {
        const auto at = separator.empty() ? std::u16string_view::npos : rest.find(separator);
        const auto item = rest.substr(0, at);
        // An empty string (a leading or doubled separator) would end the list early and
        // lose the strings after it. A trailing separator ends the list.
        if (item.empty()) return std::nullopt;
        joined += item;
        joined.push_back(u'\0');
        if (at == std::u16string_view::npos) break;
        rest.remove_prefix(at + separator.size());
      }
      return utf16Bytes(joined, true);
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
      // Stored in the machine's order whatever the type's name says, as reg.exe does.
      if (!text) return std::nullopt;
      const auto v = parseNumber(given, 0xFFFFFFFFull);
      if (!v) return std::nullopt;
      return littleEndianBytes(*v, 4);
    }
    case REG_QWORD: {
      if (given.empty()) return littleEndianBytes(0, 8);
      const auto v = parseNumber(given, ~0ull, true);
      if (!v) return std::nullopt;
      return littleEndianBytes(*v, 8);
    }
    case REG_BINARY: {
      // An odd number of digits pads the first byte: "abc" is 0a bc.
      std::u16string digits(given.size() % 2, u'0');
      digits += given;
      std::vector<BYTE> out;
      for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = nx::text::hexDigitValue(digits[i]);
        const int lo = nx::text::hexDigitValue(digits[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
      }
      return out;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace nx::tools
