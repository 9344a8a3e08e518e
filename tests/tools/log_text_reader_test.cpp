/*
 * Checks decodeLogText, which turns UTF-16LE log bytes into UTF-8 text. Each case gives the input
 * bytes and says whether an unfinished last line is taken too. It also gives the text expected and
 * how many input bytes the decoder must report as used, which is where a reader resumes.
 */
#include <gtest/gtest.h>

#include <string>

#include "log_text_reader.h"

namespace {

// UTF-16LE bytes of the text.
std::string le(std::u16string_view text) {
  // Each code unit becomes its low byte and then its high byte. A character outside the BMP is
  // already two code units in the u16 string, so it becomes four bytes.
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

struct Case {
  const char* what;
  std::string bytes;
  bool partialToo;
  std::string utf8;
  std::size_t used;
};

}  // namespace

TEST(LogTextReader, TakesWholeLinesAndTellsWhatItUsed) {
  // used counts input bytes, two per code unit. For example, "a\r\nhalf" without partialToo keeps
  // only "a\r\n": three units, so 6. With partialToo all seven units are taken, so 14.
  const Case cases[] = {
      {"CR LF becomes LF", le(u"a\r\nb\r\n"), false, "a\nb\n", 12},
      {"a line being written waits", le(u"a\r\nhalf"), false, "a\n", 6},
      {"no line end at all takes nothing", le(u"half"), false, "", 0},
      {"partial lines too, ended for the reader", le(u"a\r\nhalf"), true, "a\nhalf\n", 14},
      {"a lone CR stays", le(u"a\rb\n"), false, "a\rb\n", 8},
      {"an odd last byte is left", le(u"a\n") + "x", true, "a\n", 4},
      {"text beyond ASCII", le(u"\u00E9\U0001F600\n"), false, "\xC3\xA9\xF0\x9F\x98\x80\n", 8},
      {"an unpaired surrogate becomes U+FFFD", le(u"\xD800x\n"), false, "\xEF\xBF\xBDx\n", 6},
      {"empty input", "", true, "", 0},
  };
  for (const auto& c : cases) {
    const auto text = nx::tools::decodeLogText(c.bytes, c.partialToo);
    EXPECT_EQ(text.utf8, c.utf8) << c.what;
    EXPECT_EQ(text.bytesUsed, c.used) << c.what;
  }
}
