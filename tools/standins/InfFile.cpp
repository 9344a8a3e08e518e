/*
 * Parses INF text in three passes. logicalLines strips comments and joins continued lines. parse
 * groups those lines under their section headers, collects every [Strings] section into a
 * lowercase lookup table, then splits each line with splitKey and splitFields; unquoteField and
 * substitute resolve quotes and %name% references against that table. The query methods scan the
 * stored sections by case-insensitive name, and decodeInfBytes turns a file's raw bytes into the
 * text parse takes.
 */
#include "InfFile.h"

#include <map>

#include "nxwin/text.h"

namespace nx::standins {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The logical lines: comments dropped, continued lines joined.
std::vector<std::u16string> logicalLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::u16string pending;
  std::size_t start = 0;
  // The loop allows start equal to text.size(), so text ending in '\n' yields one last empty
  // piece; the break below ends the loop after the final piece.
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view raw = text.substr(start, end - start);
    start = end + 1;
    // Cut the comment, minding quotes.
    bool quoted = false;
    std::size_t cut = raw.size();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Every quote toggles the state, so a doubled quote inside a quoted part toggles twice and
      // leaves it quoted.
      if (raw[i] == u'"') quoted = !quoted;
      if (raw[i] == u';' && !quoted) {
        cut = i;
        break;
      }
    }
    std::u16string_view body = trim(raw.substr(0, cut));
    // The backslash is dropped and nothing is put between pieces: "a,\" then "b" become "a,b". A
    // continued last line skips the break, so the loop ends when start passes the end, and the
    // text is flushed after the loop.
    if (!body.empty() && body.back() == u'\\') {
      pending.append(body.substr(0, body.size() - 1));
      continue;
    }
    pending.append(body);
    if (!trim(pending).empty()) lines.push_back(std::u16string(trim(pending)));
    pending.clear();
    if (end == text.size()) break;
  }
  if (!trim(pending).empty()) lines.push_back(std::u16string(trim(pending)));
  return lines;
}

// Splits one line into the raw text before '=' (if any) and after it, minding quotes.
std::pair<std::optional<std::u16string_view>, std::u16string_view> splitKey(std::u16string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'"') quoted = !quoted;
    // The first '=' outside quotes splits, so "Key = a,b" gives "Key" and "a,b". A line without
    // one returns no key and the whole line as value.
    if (line[i] == u'=' && !quoted) return {trim(line.substr(0, i)), trim(line.substr(i + 1))};
  }
  return {std::nullopt, line};
}

using Strings = std::map<std::u16string, std::u16string>;

std::u16string substitute(std::u16string_view text, const Strings& strings) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      out.push_back(text[i]);
      continue;
    }
    const std::size_t close = text.find(u'%', i + 1);
    if (close == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    const std::u16string_view name = text.substr(i + 1, close - i - 1);
    // %% gives one percent sign. A name missing from the table is kept with its percent signs, and
    // a lone % with no closing one copies the rest unchanged.
    if (name.empty()) {
      out.push_back(u'%');
    } else if (auto it = strings.find(nx::text::toLowerAscii(name)); it != strings.end()) {
      out.append(it->second);
    } else {
      out.append(text.substr(i, close - i + 1));
    }
    i = close;
  }
  return out;
}

// One field: unquoted parts trimmed, quoted parts kept as written with "" as a quote.
std::u16string unquoteField(std::u16string_view raw, const Strings& strings) {
  raw = trim(raw);
  std::u16string out;
  std::u16string plain;
  const auto flushPlain = [&] {
    // Plain and quoted parts are substituted separately, so a %name% split by a quote is not
    // replaced.
    out.append(substitute(plain, strings));
    plain.clear();
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != u'"') {
      plain.push_back(raw[i]);
      continue;
    }
    flushPlain();
    std::u16string quoted;
    ++i;
    // A quote with no closing one runs to the end of the field. For x"y""z"w the result is xy"zw.
    for (; i < raw.size(); ++i) {
      if (raw[i] == u'"') {
        if (i + 1 < raw.size() && raw[i + 1] == u'"') {
          quoted.push_back(u'"');
          ++i;
          continue;
        }
        break;
      }
      quoted.push_back(raw[i]);
    }
    out.append(substitute(quoted, strings));
  }
  flushPlain();
  return out;
}

std::vector<std::u16string> splitFields(std::u16string_view value, const Strings& strings) {
  std::vector<std::u16string> fields;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] == u'"') quoted = !quoted;
    // The pass with i equal to the size emits the last field, so an empty value still gives one
    // empty field.
    if (i == value.size() || (value[i] == u',' && !quoted)) {
      fields.push_back(unquoteField(value.substr(start, i - start), strings));
      start = i + 1;
    }
  }
  return fields;
}

}  // namespace

InfFile InfFile::parse(std::u16string_view text) {
  // Section headers and raw lines first; [Strings] is needed before any field is read.
  struct RawSection {
    std::u16string name;
    std::vector<std::u16string> lines;
  };
  std::vector<RawSection> raw;
  for (const std::u16string& line : logicalLines(text)) {
    // logicalLines never returns an empty line, so front() always has a character. Lines before
    // the first header belong to no section and are dropped.
    if (line.front() == u'[') {
      const std::size_t close = line.find(u']');
      // The name is the text between '[' and the first ']', trimmed; without a ']' it runs to the
      // end of the line.
      raw.push_back({std::u16string(trim(std::u16string_view(line).substr(1, close == std::u16string::npos
                                                                                   ? std::u16string::npos
                                                                                   : close - 1))),
                     {}});
      continue;
    }
    if (!raw.empty()) raw.back().lines.push_back(line);
  }

  Strings strings;
  for (const RawSection& s : raw) {
    if (!nx::text::equalsIgnoreCase(s.name, u"Strings")) continue;
    for (const std::u16string& line : s.lines) {
      const auto [key, value] = splitKey(line);
      // Strings values are unquoted with an empty table, so one string never expands another, and
      // a key repeated later replaces the earlier value.
      if (key) strings[nx::text::toLowerAscii(*key)] = unquoteField(value, {});
    }
  }

  InfFile file;
  for (const RawSection& s : raw) {
    Section section{s.name, {}};
    for (const std::u16string& line : s.lines) {
      const auto [key, value] = splitKey(line);
      InfLine parsed;
      // Keys only get substitution; their quotes stay as written, unlike the fields'.
      if (key) parsed.key = substitute(*key, strings);
      parsed.fields = splitFields(value, strings);
      section.lines.push_back(std::move(parsed));
    }
    file.sections_.push_back(std::move(section));
  }
  return file;
}

bool InfFile::hasSection(std::u16string_view name) const {
  for (const Section& s : sections_)
    if (nx::text::equalsIgnoreCase(s.name, name)) return true;
  return false;
}

std::vector<InfLine> InfFile::section(std::u16string_view name) const {
  std::vector<InfLine> lines;
  // Sections of the same name are joined in file order, and their lines are copied into the
  // result.
  for (const Section& s : sections_)
    if (nx::text::equalsIgnoreCase(s.name, name)) lines.insert(lines.end(), s.lines.begin(), s.lines.end());
  return lines;
}

std::vector<std::u16string> InfFile::directiveValues(std::u16string_view sectionName,
                                                     std::u16string_view key) const {
  std::vector<std::u16string> values;
  for (const InfLine& line : section(sectionName)) {
    if (!line.key || !nx::text::equalsIgnoreCase(*line.key, key)) continue;
    // Empty fields are skipped, so "AddReg=a,,b" contributes a and b.
    for (const std::u16string& field : line.fields)
      if (!field.empty()) values.push_back(field);
  }
  return values;
}

std::u16string decodeInfBytes(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    // The two mark bytes are skipped, and an odd final byte is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::u16string utf8 = nx::text::fromUtf8(bytes);
  // fromUtf8 marks what is no UTF-8; such files are read byte by byte.
  if (utf8.find(u'\xFFFD') == std::u16string::npos) return utf8;
  return nx::text::widenBytes(bytes);
}

}  // namespace nx::standins
