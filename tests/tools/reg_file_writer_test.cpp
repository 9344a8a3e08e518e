#include <gtest/gtest.h>

#include "reg_file_writer.h"

using nx::tools::RegValue;
using nx::tools::regFileValueText;
using nx::tools::utf16Bytes;

namespace {

std::vector<BYTE> counting(std::size_t n) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i);
  return v;
}

TEST(RegFileWriter, ValueLinesFollowRegedit) {
  struct Case {
    const char* what;
    RegValue value;
    std::u16string text;
  };
  const Case cases[] = {
      {"default string", {u"", REG_SZ, utf16Bytes(u"x", true)}, u"@=\"x\""},
      {"escapes in name and data",
       {u"a\\\"b", REG_SZ, utf16Bytes(u"C:\\\"q\"", true)},
       u"\"a\\\\\\\"b\"=\"C:\\\\\\\"q\\\"\""},
      {"dword", {u"d", REG_DWORD, {0x0A, 0x00, 0x00, 0x80}}, u"\"d\"=dword:8000000a"},
      {"dword of the wrong size", {u"d", REG_DWORD, {1, 2}}, u"\"d\"=hex(4):01,02"},
      // A REG_SZ shows as text up to its first NUL, as regedit writes it.
      {"string without terminator", {u"s", REG_SZ, utf16Bytes(u"ab", false)}, u"\"s\"=\"ab\""},
      {"empty string data", {u"s", REG_SZ, {}}, u"\"s\"=\"\""},
      {"string with an inner NUL", {u"s", REG_SZ, utf16Bytes(std::u16string(u"a\0b", 3), true)},
       u"\"s\"=\"a\""},
      // A line break would cut the line in two: hex keeps the value readable.
      {"string with a line break", {u"s", REG_SZ, utf16Bytes(u"a\r", true)},
       u"\"s\"=hex(1):61,00,0d,00,00,00"},
      {"other string types stay hex", {u"e", REG_EXPAND_SZ, utf16Bytes(u"a", true)},
       u"\"e\"=hex(2):61,00,00,00"},
      {"empty binary", {u"b", REG_BINARY, {}}, u"\"b\"=hex:"},
      {"unnamed type", {u"t", 0x1234ABCD, {0xFF}}, u"\"t\"=hex(1234abcd):ff"},
      // 13 columns of prefix leave room for 22 bytes; a 22nd byte that ends the data needs
      // no continuation, a 23rd goes on the next line.
      {"exactly one line",
       {u"Binary", REG_BINARY, counting(22)},
       u"\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15"},
      {"one byte over",
       {u"Binary", REG_BINARY, counting(23)},
       u"\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
       u"  16"},
      {"a name wider than the line",
       {std::u16string(80, u'n'), REG_BINARY, {1, 2}},
       u"\"" + std::u16string(80, u'n') + u"\"=hex:01,\\\r\n  02"},
  };
  for (const auto& c : cases) EXPECT_TRUE(regFileValueText(c.value) == c.text) << c.what;
}

TEST(RegFileWriter, FilesAreUtf16LittleEndianWithAByteOrderMark) {
  const nx::tools::RegFileKey keys[] = {{u"HKEY_USERS\\\u00e9", {}}};
  const auto text = nx::tools::regFileText(keys);
  EXPECT_TRUE(text == u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\\u00e9]\r\n\r\n");
  const auto bytes = nx::tools::regFileBytes(u"W\u00e9");
  EXPECT_EQ(bytes, (std::vector<BYTE>{0xFF, 0xFE, 'W', 0, 0xE9, 0}));
}

}  // namespace
