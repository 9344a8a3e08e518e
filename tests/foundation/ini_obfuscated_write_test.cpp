#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "IniReader.h"
#include "TempMachine.h"

using Granite::CObfuscatedIniReader;

namespace {

class IniWriteTest : public nx::test::MachineTest {
 protected:
  // A Windows path inside the test machine; readFile opens the same file through the host path
  // under the machine's C: drive.
  static constexpr const char16_t* kIni = u"C:\\ProgramData\\log.ini";
  std::string readFile() const {
    std::ifstream in(machine_.driveC() / "ProgramData" / "log.ini", std::ios::binary);
    // Binary mode keeps the CRLF line ends exactly as the writer produced them.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

}  // namespace

TEST_F(IniWriteTest, NumberIsWrittenAsHeaderAndDataLines) {
  CObfuscatedIniReader writer;
  writer.Load(kIni);
  // Six is written into an empty file, so the whole file is just the section line plus the header
  // and data lines of that one value.
  ASSERT_TRUE(writer.WriteIntValue(u"Config", u"Severity", 6));
  EXPECT_EQ(readFile(),
            "[Config]\r\n"
            "_Severity=4E585247010000000400000004000000010000007A6DDF3C0E7E17BD112588E9FA764A919D\r\n"
            "Severity=60E38B7543\r\n");
  LONG n = 0;
  EXPECT_TRUE(writer.GetIntValue(u"Config", u"Severity", n));  // the in-memory copy
  EXPECT_EQ(n, 6);
}

TEST_F(IniWriteTest, TextIsWrittenAsHeaderAndDataLines) {
  CObfuscatedIniReader writer;
  writer.Load(kIni);
  // Three characters give a four-byte data line (eight hex digits), against five bytes for the
  // number.
  ASSERT_TRUE(writer.WriteStringValue(u"Config", u"Level", u"abc"));
  EXPECT_EQ(readFile(),
            "[Config]\r\n"
            "_Level=4E585247010000000300000001000000010000006E2B81579E950A75C6193D524B2972500C\r\n"
            "Level=C1E8F19A\r\n");
  // An empty text cannot be enciphered: nothing is written.
  EXPECT_FALSE(writer.WriteStringValue(u"Config", u"Empty", u""));
  // The file is read again after the refused write to show no line of that name was added.
  EXPECT_EQ(readFile().find("Empty"), std::string::npos);
}

TEST_F(IniWriteTest, WrittenValuesReadBackThroughANewReader) {
  // Zero, both signs of one, a mid-size value and both 32-bit extremes; the minimum is spelled as
  // -2147483647 - 1 so the expression stays a 32-bit int.
  const LONG numbers[] = {0, 1, -1, 262144, 2147483647, -2147483647 - 1};
  CObfuscatedIniReader writer;
  writer.Load(kIni);
  for (LONG v : numbers) {
    ASSERT_TRUE(writer.WriteIntValue(u"Config", u"Value", v));
    // A new reader each round, so the value comes from the file and not from the writer's
    // in-memory copy.
    CObfuscatedIniReader reader;
    ASSERT_TRUE(reader.Load(kIni));
    LONG back = 0;
    EXPECT_TRUE(reader.GetIntValue(u"Config", u"Value", back));
    EXPECT_EQ(back, v);
  }
  // Rewriting replaces the two lines in place.
  EXPECT_EQ(readFile().find("\nValue="), readFile().rfind("\nValue="));

  // Text in the machine's ANSI code page (1252) survives the round trip.
  ASSERT_TRUE(writer.WriteStringValue(u"Config", u"Name", u"caf\u00E9 \u20AC"));
  CObfuscatedIniReader reader;
  reader.Load(kIni);
  std::u16string text;
  EXPECT_TRUE(reader.GetStringValue(u"Config", u"Name", text));
  EXPECT_EQ(text, u"caf\u00E9 \u20AC");
}

TEST_F(IniWriteTest, ObfuscatedWriteReplacesAPlainLineOfTheSameName) {
  // A plain line with LF endings and the same name as the value about to be written.
  std::ofstream(machine_.driveC() / "ProgramData" / "log.ini") << "[Config]\nMaxEntries=1\n";
  CObfuscatedIniReader writer;
  ASSERT_TRUE(writer.Load(kIni));
  ASSERT_TRUE(writer.WriteIntValue(u"Config", u"MaxEntries", 3));
  CObfuscatedIniReader reader;
  reader.Load(kIni);
  LONG n = 0;
  // The new reader finds 3 by key, so the written pair replaced the plain line's value.
  EXPECT_TRUE(reader.GetIntValue(u"Config", u"MaxEntries", n));
  EXPECT_EQ(n, 3);
}

TEST_F(IniWriteTest, WriteIntoMissingFolderFails) {
  CObfuscatedIniReader writer;
  // C:\NoSuch does not exist, so Load fails and every later write through this object fails too.
  EXPECT_FALSE(writer.Load(u"C:\\NoSuch\\log.ini"));
  EXPECT_FALSE(writer.WriteIntValue(u"Config", u"X", 1));
  LONG n = 0;
  EXPECT_FALSE(writer.GetIntValue(u"Config", u"X", n));  // nothing stored after a failed write
}
