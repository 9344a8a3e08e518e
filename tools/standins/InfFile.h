// Reading INF files, the text format of Windows setup: [sections] of lines, each line an
// optional "key =" and a comma-separated list of fields. ';' starts a comment outside
// quotes, a trailing '\' joins the next line, "..." quotes a field ("" is a quote inside),
// and %name% is replaced from the [Strings] section (%% is a percent sign).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nx::standins {

struct InfLine {
  std::optional<std::u16string> key;  // the text before '=', when the line has one
  std::vector<std::u16string> fields;  // empty fields stay, as "a,,b" has three
};

class InfFile {
 public:
  // Section names and string keys compare without regard to case.
  static InfFile parse(std::u16string_view text);

  bool hasSection(std::u16string_view name) const;
  // The lines of a section in file order (every section of that name, joined); empty
  // when there is none.
  std::vector<InfLine> section(std::u16string_view name) const;
  // Every field of every line of `section` whose key is `key`, in order: the values of
  // directives such as "AddReg=a,b" repeated over several lines.
  std::vector<std::u16string> directiveValues(std::u16string_view section, std::u16string_view key) const;

 private:
  struct Section {
    std::u16string name;
    std::vector<InfLine> lines;
  };
  std::vector<Section> sections_;
};

// The text of an INF file's bytes: UTF-16LE with its byte-order mark, UTF-8 with or
// without one; other bytes widen one by one.
std::u16string decodeInfBytes(std::string_view bytes);

}  // namespace nx::standins
