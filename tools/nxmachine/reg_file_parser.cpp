#include "reg_file_parser.h"

#include <optional>

#include "nxwin/codepage.h"
#include "nxwin/text.h"
#include "reg_file_syntax.h"

namespace nx::tools {

namespace {

struct Line {
  std::u16string text;
  std::size_t number;
};

std::u16string ansiToWide(std::span<const BYTE> bytes) {
  if (bytes.empty()) return {};
  const auto* src = reinterpret_cast<const char*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  std::u16string out(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, src, n, nullptr, 0)),
                     u'\0');
  MultiByteToWideChar(CP_ACP, 0, src, n, out.data(), static_cast<int>(out.size()));
  return out;
}

// The file's text: UTF-16LE after its byte-order mark, UTF-8 after its mark, else ANSI.
std::optional<std::u16string> decode(std::span<const BYTE> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    return utf16Text({bytes.begin() + 2, bytes.end()});
  }
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return nx::text::fromUtf8(
        {reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3});
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return std::nullopt;
  return ansiToWide(bytes);
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimLeft(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::u16string_view trimRight(std::u16string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<Line> splitLines(std::u16string_view text) {
  std::vector<Line> lines;
  std::size_t number = 1;
  while (!text.empty()) {
    const auto end = text.find(u'\n');
    auto line = text.substr(0, end);
    if (line.ends_with(u'\r')) line.remove_suffix(1);
    lines.push_back({std::u16string(line), number++});
    if (end == std::u16string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads "..." with \\ and \" escapes from the front of `s`; leaves `s` after the quote.
std::optional<std::u16string> readQuoted(std::u16string_view& s) {
  if (s.empty() || s.front() != u'"') return std::nullopt;
  std::u16string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == u'\\') {
      if (i + 1 >= s.size() || (s[i + 1] != u'\\' && s[i + 1] != u'"')) return std::nullopt;
      out.push_back(s[++i]);
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;
}

bool startsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && nx::text::equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

std::optional<std::uint64_t> parseHexNumber(std::u16string_view digits, std::size_t maxDigits) {
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  std::uint64_t v = 0;
  for (char16_t c : digits) {
    const int d = hexValue(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// "01,ab, 2" with an optional trailing comma; an empty list is empty data.
std::optional<std::vector<BYTE>> parseHexBytes(std::u16string_view s) {
  std::vector<BYTE> out;
  s = trimRight(trimLeft(s));
  while (!s.empty()) {
    const auto comma = s.find(u',');
    const auto token = trimRight(trimLeft(s.substr(0, comma)));
    const auto v = parseHexNumber(token, 2);
    if (!v) return std::nullopt;
    out.push_back(static_cast<BYTE>(*v));
    if (comma == std::u16string_view::npos) break;
    s = trimLeft(s.substr(comma + 1));
  }
  return out;
}

class Parser {
 public:
  explicit Parser(RegFileScript& script) : script_(script) {}

  void run(std::u16string_view text) {
    const auto lines = splitLines(text);
    if (lines.empty()) return fail(1, "the file is empty");
    const auto header = trimRight(lines[0].text);
    if (header == kRegFileHeader4) {
      ansiStrings_ = true;
    } else if (header != kRegFileHeader5) {
      return fail(1, "the file is not a registry script (unknown header)");
    }
    for (std::size_t i = 1; i < lines.size() && script_.ok(); ++i) {
      std::u16string logical(trimLeft(lines[i].text));
      const std::size_t number = lines[i].number;
      if (logical.empty() || logical.front() == u';') continue;
      if (logical.front() == u'[') {
        parseKey(trimRight(logical), number);
        continue;
      }
      if (logical.front() != u'"' && logical.front() != u'@')
        return fail(number, "unexpected text");
      // Hex data may go on over lines that end in a backslash.
      while (trimRight(logical).ends_with(u'\\')) {
        logical = std::u16string(trimRight(logical));
        logical.pop_back();
        if (++i >= lines.size()) return fail(number, "the value's data ends with a backslash");
        logical += trimLeft(lines[i].text);
      }
      parseValue(logical, number);
    }
  }

 private:
  void fail(std::size_t line, std::string reason) {
    script_.errorLine = line;
    script_.error = std::move(reason);
  }

  void parseKey(std::u16string_view s, std::size_t number) {
    if (!s.ends_with(u']')) return fail(number, "a key line must end with ]");
    s = s.substr(1, s.size() - 2);
    const bool remove = s.starts_with(u'-');
    if (remove) s.remove_prefix(1);
    const auto path = parseKeyPath(s);
    if (!path) return fail(number, "invalid key name");
    if (remove && path->subKey.empty()) return fail(number, "a root key cannot be deleted");
    using K = RegFileChange::Kind;
    script_.changes.push_back({remove ? K::DeleteKey : K::CreateKey, *path, {}});
    currentKey_ = remove ? std::nullopt : std::optional<RegKeyPath>(*path);
  }

  void parseValue(std::u16string_view s, std::size_t number) {
    if (!currentKey_) return fail(number, "a value outside a key section");
    RegValue value;
    if (s.front() == u'@') {
      s.remove_prefix(1);
    } else {
      auto name = readQuoted(s);
      if (!name) return fail(number, "invalid value name");
      value.name = std::move(*name);
    }
    s = trimLeft(s);
    if (s.empty() || s.front() != u'=') return fail(number, "= expected after the value name");
    s = trimLeft(s.substr(1));
    using K = RegFileChange::Kind;
    if (trimRight(s) == u"-") {
      script_.changes.push_back({K::DeleteValue, *currentKey_, std::move(value)});
      return;
    }
    if (!parseData(s, value)) return fail(number, "invalid value data");
    script_.changes.push_back({K::SetValue, *currentKey_, std::move(value)});
  }

  bool parseData(std::u16string_view s, RegValue& value) {
    if (s.starts_with(u'"')) {
      auto text = readQuoted(s);
      if (!text || !trimRight(s).empty()) return false;
      value.type = REG_SZ;
      value.data = utf16Bytes(*text, true);
      return true;
    }
    if (startsWithNoCase(s, u"dword:")) {
      const auto v = parseHexNumber(trimRight(s.substr(6)), 8);
      if (!v) return false;
      value.type = REG_DWORD;
      value.data = {static_cast<BYTE>(*v), static_cast<BYTE>(*v >> 8),
                    static_cast<BYTE>(*v >> 16), static_cast<BYTE>(*v >> 24)};
      return true;
    }
    if (!startsWithNoCase(s, u"hex")) return false;
    s.remove_prefix(3);
    value.type = REG_BINARY;
    if (s.starts_with(u'(')) {
      const auto close = s.find(u')');
      if (close == std::u16string_view::npos) return false;
      const auto type = parseHexNumber(s.substr(1, close - 1), 8);
      if (!type) return false;
      value.type = static_cast<DWORD>(*type);
      s.remove_prefix(close + 1);
    }
    if (!s.starts_with(u':')) return false;
    auto bytes = parseHexBytes(s.substr(1));
    if (!bytes) return false;
    const bool stringType =
        value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
    // REGEDIT4 scripts keep string data in the ANSI code page; the registry holds UTF-16.
    value.data = ansiStrings_ && stringType ? utf16Bytes(ansiToWide(*bytes), false)
                                            : std::move(*bytes);
    return true;
  }

  RegFileScript& script_;
  bool ansiStrings_ = false;
  std::optional<RegKeyPath> currentKey_;
};

}  // namespace

RegFileScript parseRegFile(std::span<const BYTE> bytes) {
  RegFileScript script;
  const auto text = decode(bytes);
  if (!text) {
    script.errorLine = 1;
    script.error = "the file's encoding is not supported";
    return script;
  }
  Parser(script).run(*text);
  if (!script.ok()) script.changes.clear();
  return script;
}

}  // namespace nx::tools
