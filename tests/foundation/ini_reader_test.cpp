#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "IniReader.h"
#include "TempMachine.h"

using Granite::CObfuscatedIniReader;

namespace {

// The obfuscated pair of the number 6 and of the text "abc" (header line, data line).
constexpr const char* kSixHeader =
    "4E585247010000000400000004000000010000007A6DDF3C0E7E17BD112588E9FA764A919D";
constexpr const char* kSixData = "60E38B7543";
constexpr const char* kAbcHeader =
    "4E585247010000000300000001000000010000006E2B81579E950A75C6193D524B2972500C";
constexpr const char* kAbcData = "C1E8F19A";

class IniTest : public nx::test::MachineTest {
 protected:
  static constexpr const char16_t* kIni = u"C:\\ProgramData\\log.ini";
  std::filesystem::path host() const { return machine_.driveC() / "ProgramData" / "log.ini"; }
  void writeFile(const std::string& text) { std::ofstream(host(), std::ios::binary) << text; }
  std::string readFile() const {
    std::ifstream in(host(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::unique_ptr<CObfuscatedIniReader> loaded(const std::string& text) {
    writeFile(text);
    auto reader = std::make_unique<CObfuscatedIniReader>();
    EXPECT_TRUE(reader->Load(kIni));
    return reader;
  }
};

std::string pair(const std::string& name, const char* header, const char* data) {
  return "_" + name + "=" + header + "\r\n" + name + "=" + data + "\r\n";
}

}  // namespace

TEST_F(IniTest, ObfuscatedPairsAreDecodedAndPlainValuesStayHidden) {
  auto readerOwner = loaded("[Config]\r\n" + pair("Severity", kSixHeader, kSixData) +
                       pair("Level", kAbcHeader, kAbcData) + "Enable=0\r\n");
  auto& reader = *readerOwner;
  LONG number = 0;
  EXPECT_TRUE(reader.GetIntValue(u"Config", u"Severity", number));
  EXPECT_EQ(number, 6);
  std::u16string text;
  EXPECT_TRUE(reader.GetStringValue(u"Config", u"Level", text));
  EXPECT_EQ(text, u"abc");
  // A plain line is stored but not handed out by key...
  EXPECT_FALSE(reader.GetIntValue(u"Config", u"Enable", number));
  // ...while the section listing shows every stored value; headers are not values.
  std::map<std::u16string, std::u16string> all;
  EXPECT_TRUE(reader.GetSectionValues(u"Config", all));
  EXPECT_EQ(all, (std::map<std::u16string, std::u16string>{
                     {u"Severity", u"6"}, {u"Level", u"abc"}, {u"Enable", u"0"}}));
  EXPECT_EQ(reader.GetValueCount(), 3u);
  EXPECT_EQ(reader.GetSectionCount(), 1u);
}

// Pairs that must stay invisible: each changes one thing of a good pair.
TEST_F(IniTest, DamagedPairsStayUndecoded) {
  const std::string header = kSixHeader;
  const std::string badMagic = "4E585248" + header.substr(8);
  const std::string badVersion = header.substr(0, 8) + "02" + header.substr(10);
  const std::string flagZero = header.substr(0, 32) + "00" + header.substr(34);
  const std::string badType = header.substr(0, 24) + "02" + header.substr(26);
  struct Case {
    const char* what;
    std::string headerText;
    std::string dataText;
  };
  const Case cases[] = {
      {"changed data byte", header, "61E38B7543"},
      {"wrong magic", badMagic, kSixData},
      {"wrong version", badVersion, kSixData},
      {"flag field zero", flagZero, kSixData},
      {"unknown type", badType, kSixData},
      {"header without checksum (72 characters)", header.substr(0, 72), kSixData},
      {"short data", header, "60E3"},
      {"data not hexadecimal", header, "60E3XY7543"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto readerOwner = loaded("[Config]\r\n_Severity=" + c.headerText + "\r\nSeverity=" + c.dataText + "\r\n");
    auto& reader = *readerOwner;
    LONG number = 0;
    EXPECT_FALSE(reader.GetIntValue(u"Config", u"Severity", number));
  }
}

TEST_F(IniTest, LineParsingRules) {
  auto readerOwner = loaded(
      "_Top=" + std::string(kSixHeader) + "\r\nTop=" + kSixData + "\r\n"  // before any section
      "; comment=1\r\n"
      "no equals sign\r\n"
      "[  Config  ]\r\n" +
      pair("Severity", kSixHeader, kSixData) +
      "Severity=60E38B7543\r\n"  // a second line of the same name: the first one wins
      "[]\r\n"                   // empty name: still in Config
      "  _Level =  " + kAbcHeader + "  \r\n  Level  =  " + kAbcData + "\r\n"
      "[config]\r\n" + pair("Other", kSixHeader, kSixData) +
      "_=" + kSixHeader + "\r\n" +  // a bare "_" with a header text is a header too
      "[a.b]\r\n" + pair("c", kSixHeader, kSixData));
  auto& reader = *readerOwner;
  LONG n = 0;
  std::u16string text;
  EXPECT_TRUE(reader.GetIntValue(u"", u"Top", n));
  EXPECT_EQ(n, 6);
  EXPECT_TRUE(reader.GetIntValue(u"Config", u"Severity", n));
  EXPECT_TRUE(reader.GetStringValue(u"Config", u"Level", text));
  EXPECT_EQ(text, u"abc");
  EXPECT_FALSE(reader.GetIntValue(u"Config", u"Other", n));  // names are case-sensitive
  EXPECT_TRUE(reader.GetIntValue(u"config", u"Other", n));
  std::map<std::u16string, std::u16string> values;
  EXPECT_TRUE(reader.GetSectionValues(u"config", values));
  EXPECT_EQ(values, (std::map<std::u16string, std::u16string>{{u"Other", u"6"}}));
  values.clear();
  EXPECT_FALSE(reader.GetSectionValues(u"; comment", values));
  // A section whose name holds "." is stored but its key splits at the first ".".
  EXPECT_TRUE(reader.GetSectionValues(u"a.b", values));
  EXPECT_FALSE(reader.GetIntValue(u"a.b", u"c", n));
  EXPECT_EQ(reader.GetSectionCount(), 3u);
}

TEST_F(IniTest, DecimalTextIsReadLikeWtol) {
  CObfuscatedIniReader reader;
  reader.Load(kIni);
  struct Case {
    const char16_t* text;
    LONG value;
  };
  const Case cases[] = {{u"42", 42},  {u"-7", -7},         {u"+3x", 3},
                        {u"abc", 0},  {u" 12", 12},        {u"99999999999", 2147483647}};
  for (const auto& c : cases) {
    ASSERT_TRUE(reader.WriteStringValue(u"S", u"v", c.text));
    LONG n = -1;
    EXPECT_TRUE(reader.GetIntValue(u"S", u"v", n));
    EXPECT_EQ(n, c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

TEST_F(IniTest, LoadFailuresAndTheStoredPath) {
  CObfuscatedIniReader reader;
  EXPECT_FALSE(reader.Load(u""));
  EXPECT_FALSE(reader.WriteIntValue(u"Config", u"X", 1));  // no path yet

  // A missing file keeps its path: a later write creates the file.
  EXPECT_FALSE(reader.Load(kIni));
  EXPECT_TRUE(reader.WriteIntValue(u"Config", u"X", 1));
  EXPECT_TRUE(std::filesystem::exists(host()));

  // A file that cannot be read (a folder here) empties the path: writes fail.
  CObfuscatedIniReader other;
  EXPECT_FALSE(other.Load(u"C:\\ProgramData"));
  EXPECT_TRUE(other.GetPath().empty());
  EXPECT_FALSE(other.WriteIntValue(u"Config", u"X", 1));
}

TEST_F(IniTest, ReloadReplacesEverything) {
  auto readerOwner = loaded("[Config]\r\n" + pair("Severity", kSixHeader, kSixData));
  auto& reader = *readerOwner;
  writeFile("Severity=1\r\n");
  EXPECT_TRUE(reader.Load(kIni));
  LONG n = 0;
  EXPECT_FALSE(reader.GetIntValue(u"Config", u"Severity", n));
  std::map<std::u16string, std::u16string> values;
  EXPECT_FALSE(reader.GetSectionValues(u"Config", values));
}

TEST_F(IniTest, OverlongLinesArriveInPieces) {
  // The 1023-character piece holds the name and the start of a value, the rest of the
  // line is a piece of its own without "=" and is ignored.
  const std::string longValue(1100, '7');
  auto readerOwner = loaded("[S]\r\nplain=" + longValue + "\r\n");
  auto& reader = *readerOwner;
  std::map<std::u16string, std::u16string> values;
  ASSERT_TRUE(reader.GetSectionValues(u"S", values));
  EXPECT_EQ(values[u"plain"].size(), 1023u - 6u);
}

TEST_F(IniTest, EveryPieceOfAVeryLongLineIsALineOfItsOwn) {
  // Three pieces of one line, each read as a line, then the lines after it as usual: the
  // second piece's blanks fill it to exactly 1023 characters, the third ends the line.
  const std::string first(1023, 'x');
  std::string second = "k2=v";
  second.resize(1023, ' ');
  // A line of exactly 1022 characters and its line end is one piece.
  std::string exact = "k4=";
  exact.resize(1022, 'e');
  auto readerOwner = loaded("[S]\r\n" + first + second + "k3=w\r\n" + exact + "\r\nnext=1\r\n");
  std::map<std::u16string, std::u16string> values;
  ASSERT_TRUE(readerOwner->GetSectionValues(u"S", values));
  EXPECT_EQ(values, (std::map<std::u16string, std::u16string>{
                        {u"k2", u"v"}, {u"k3", u"w"}, {u"k4", std::u16string(1019, u'e')},
                        {u"next", u"1"}}));
}
