#include "reg_file_parser.h"

#include <optional>

#include "nxwin/codepage.h"
#include "nxwin/text.h"
#include "reg_file_syntax.h"

namespace nx::tools {

namespace {

std::u16string ansiToWide(std::span<const BYTE> bytes) {
  return nx::codepage::toWide(
      CP_ACP, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The file's text: UTF-16LE after its byte-order mark (an odd last byte is ignored), UTF-8
// after its mark, else the ANSI code page. Nothing for big-endian UTF-16, which Windows'
// tools do not read either.
std::optional<std::u16string> decode(std::span<const BYTE> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    return utf16Text({bytes.begin() + 2, bytes.end()});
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

std::u16string_view trim(std::u16string_view s) { return trimRight(trimLeft(s)); }

std::vector<std::u16string_view> splitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  while (!text.empty()) {
    const auto end = text.find(u'\n');
    auto line = text.substr(0, end);
    if (line.ends_with(u'\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::u16string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool isComment(std::u16string_view trimmedLine) {
  return !trimmedLine.empty() && (trimmedLine.front() == u';' || trimmedLine.front() == u'#');
}

// What may follow a value's data on its line: blanks, then nothing or a ";" comment.
bool onlyCommentLeft(std::u16string_view rest) {
  rest = trimLeft(rest);
  return rest.empty() || rest.front() == u';';
}

std::optional<std::uint64_t> parseHexNumber(std::u16string_view digits, std::size_t maxDigits) {
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  std::uint64_t v = 0;
  for (char16_t c : digits) {
    const int d = nx::text::hexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// Reads "..." from the front of `s` and leaves `s` after the closing quote. \" and \\ are
// escapes; a backslash before anything else stays as it is, as in a path written by hand.
std::optional<std::u16string> readQuoted(std::u16string_view& s) {
  if (s.empty() || s.front() != u'"') return std::nullopt;
  std::u16string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
      out.push_back(s[++i]);
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;
}

bool startsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() &&
         nx::text::equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// "01,ab, 2" with blanks around the commas, one trailing comma allowed (where a continued
// value ended early) and a ";" comment after the last byte. Empty text is empty data.
std::optional<std::vector<BYTE>> parseHexBytes(std::u16string_view s) {
  std::vector<BYTE> out;
  s = trimLeft(s);
  while (!s.empty() && s.front() != u';') {
    std::size_t n = 0;
    while (n < s.size() && nx::text::hexDigitValue(s[n]) >= 0) ++n;
    const auto v = parseHexNumber(s.substr(0, n), 2);  // "100" is over a byte
    if (!v) return std::nullopt;
    out.push_back(static_cast<BYTE>(*v));
    s = trimLeft(s.substr(n));
    if (s.empty() || s.front() == u';') break;
    if (s.front() != u',') return std::nullopt;
    s = trimLeft(s.substr(1));
  }
  return out;
}

// The header line: the header word after optional blanks, then the end of the line or a
// blank and anything. "REGEDIT4x", "REGEDIT" (Windows 3.1) and other versions are refused.
std::optional<bool> headerIsRegedit4(std::u16string_view line) {
  line = trimLeft(line);
  for (const auto& [word, isRegedit4] :
       {std::pair{kRegFileHeader5, false}, std::pair{kRegFileHeader4, true}}) {
    if (!line.starts_with(word)) continue;
    const auto rest = line.substr(word.size());
    if (rest.empty() || isBlank(rest.front()) || rest.front() == u';') return isRegedit4;
  }
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(RegFileScript& script) : script_(script) {}

  void run(std::u16string_view text) {
    lines_ = splitLines(text);
    if (lines_.empty() || trim(lines_[0]).empty()) return refuse("the file is empty");
    const auto regedit4 = headerIsRegedit4(lines_[0]);
    if (!regedit4) return refuse("the file is not a registry script (unknown header)");
    ansiStrings_ = *regedit4;
    for (next_ = 1; next_ < lines_.size();) {
      const std::size_t index = next_++;
      const auto line = trim(lines_[index]);
      if (line.empty() || isComment(line)) continue;
      if (line.front() == u'[')
        readKey(line, index + 1);
      else if (line.front() == u'"' || line.front() == u'@')
        readValue(line, index + 1);
      else
        skip(index + 1, "neither a key nor a value");
    }
  }

 private:
  void refuse(std::string reason) {
    script_.errorLine = 1;
    script_.error = std::move(reason);
  }
  void skip(std::size_t line, std::string reason) {
    script_.skipped.push_back({line, std::move(reason)});
  }

  // "[KEY]" or "[-KEY]": the name runs to the last "]" (key names may hold brackets), and
  // text after it is ignored. A line that names no key leaves no current key, so its
  // values are dropped with it.
  void readKey(std::u16string_view s, std::size_t number) {
    currentKey_.reset();
    const auto close = s.rfind(u']');
    if (close == std::u16string_view::npos) return skip(number, "a key line must end with ]");
    s = s.substr(1, close - 1);
    const bool remove = s.starts_with(u'-');
    if (remove) s.remove_prefix(1);
    const auto path = parseKeyPath(s);
    if (!path) return skip(number, "invalid key name");
    if (path->subKey.empty()) return skip(number, "a root key cannot be changed");
    using K = RegFileChange::Kind;
    script_.changes.push_back({remove ? K::DeleteKey : K::CreateKey, *path, {}});
    if (!remove) currentKey_ = *path;
  }

  void readValue(std::u16string_view s, std::size_t number) {
    RegValue value;
    if (s.front() == u'@') {
      s.remove_prefix(1);
    } else {
      auto name = readQuoted(s);
      if (!name) return skipValue(s, number, "the value name's quotes do not balance");
      value.name = std::move(*name);
    }
    s = trimLeft(s);
    if (s.empty() || s.front() != u'=')
      return skipValue(s, number, "= expected after the value name");
    s = trimLeft(s.substr(1));

    // Only hex data goes on over lines ending in a backslash.
    std::u16string data(s);
    bool valid = true;
    if (startsWithNoCase(s, u"hex")) valid = joinContinuation(data);
    if (!valid) return skip(number, "invalid value data");
    if (!currentKey_) return;  // under a deleted key, or one that could not be read

    using K = RegFileChange::Kind;
    if (data.starts_with(u'-') && onlyCommentLeft(std::u16string_view(data).substr(1))) {
      script_.changes.push_back({K::DeleteValue, *currentKey_, std::move(value)});
      return;
    }
    if (!readData(data, value)) return skip(number, "invalid value data");
    script_.changes.push_back({K::SetValue, *currentKey_, std::move(value)});
  }

  // A value line that cannot be read; its continuation lines, when it looks like hex
  // data, are part of it and are skipped too.
  void skipValue(std::u16string_view rest, std::size_t number, std::string reason) {
    std::u16string data(rest);
    if (trimRight(data).ends_with(u'\\')) joinContinuation(data);
    skip(number, std::move(reason));
  }

  // Appends the lines that follow while the data ends in a backslash. Blank lines and ";"
  // comment lines in between are skipped; the next other line is data whatever it looks
  // like; a "#" line ends the value as invalid; the end of the file ends it with what was
  // read. False when the value is invalid.
  bool joinContinuation(std::u16string& data) {
    for (;;) {
      const auto kept = trimRight(data);
      if (!kept.ends_with(u'\\')) return true;
      data.resize(kept.size() - 1);
      for (;;) {
        if (next_ >= lines_.size()) return true;
        const auto line = trim(lines_[next_++]);
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'#') return false;
        data += line;
        break;
      }
    }
  }

  bool readData(std::u16string_view s, RegValue& value) {
    if (s.starts_with(u'"')) {
      auto text = readQuoted(s);
      if (!text || !onlyCommentLeft(s)) return false;
      value.type = REG_SZ;
      value.data = utf16Bytes(*text, true);
      return true;
    }
    if (startsWithNoCase(s, u"dword:")) {
      s = trimLeft(s.substr(6));
      std::size_t n = 0;
      while (n < s.size() && nx::text::hexDigitValue(s[n]) >= 0) ++n;
      const auto v = parseHexNumber(s.substr(0, n), 8);
      if (!v || !onlyCommentLeft(s.substr(n))) return false;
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
  std::vector<std::u16string_view> lines_;
  std::size_t next_ = 0;  // index of the next line to read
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
  if (!script.ok()) {
    script.changes.clear();
    script.skipped.clear();
  }
  return script;
}

}  // namespace nx::tools
