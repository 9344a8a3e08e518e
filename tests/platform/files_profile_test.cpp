/*
 * Checks the profile-string functions against one file on the test machine's C drive. Each test
 * plants raw bytes through host streams, calls the API with the Windows path kIni, then compares
 * exact file bytes or returned strings. Because host() and kIni name the same file, raw reads see
 * every API write. The tests cover lookup that ignores case, deletion by null arguments, the
 * encoding a file keeps, checksummed hex structs, error codes and concurrent writers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/profile_strings.h"

namespace {

class ProfileTest : public nx::test::MachineTest {
 protected:
  static constexpr const char16_t* kIni = u"C:\\ProgramData\\log.ini";
  std::filesystem::path host() const { return machine_.driveC() / "ProgramData" / "log.ini"; }

  // Binary mode keeps the CRLFs exactly as given, since the tests compare bytes.
  void writeRaw(const std::string& bytes) { std::ofstream(host(), std::ios::binary) << bytes; }
  std::string readRaw() const {
    std::ifstream in(host(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::u16string get(const char16_t* section, const char16_t* key) {
    char16_t buffer[256];
    GetPrivateProfileStringW(section, key, u"<none>", buffer, 256, kIni);
    return buffer;
  }
};

// Writes an FF FE mark, then each unit low byte first; for example U+0416 becomes the bytes 16 04.
std::string utf16le(const std::u16string& s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace

TEST_F(ProfileTest, KeysAreReplacedInPlaceOrAddedToTheirSection) {
  writeRaw("; settings\r\n[Config]\r\nEnable=1\r\nMaxSize=5\r\n\r\n[Other]\r\nx=1\r\n");
  // The key is matched without regard to case, so the existing line is rewritten in place under
  // the new spelling ENABLE.
  ASSERT_TRUE(WritePrivateProfileStringW(u"config", u"ENABLE", u"0", kIni));
  // A new key goes after the section's last key and before the blank line.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Config", u"Severity", u"4", kIni));
  ASSERT_TRUE(WritePrivateProfileStringW(u"New", u"k", u"v", kIni));
  EXPECT_EQ(readRaw(),
            "; settings\r\n[Config]\r\nENABLE=0\r\nMaxSize=5\r\nSeverity=4\r\n\r\n[Other]\r\nx=1\r\n"
            "[New]\r\nk=v\r\n");
  EXPECT_EQ(get(u"CONFIG", u"maxsize"), u"5");
  EXPECT_EQ(get(u"Config", u"missing"), u"<none>");
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
  writeRaw("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
  // A null value removes one key; a null key removes section B with its header and all its keys.
  ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"x", nullptr, kIni));
  ASSERT_TRUE(WritePrivateProfileStringW(u"B", nullptr, nullptr, kIni));
  EXPECT_EQ(readRaw(), "[A]\r\ny=2\r\n");
}

TEST_F(ProfileTest, NewFilesAreAnsiAndUtf16FilesStayUtf16) {
  // A new file is written in the ANSI code page, so é becomes the single byte E9.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"caf\u00E9", kIni));
  EXPECT_EQ(readRaw(), "[S]\r\nk=caf\xE9\r\n");  // code page 1252

  // A file that starts with the UTF-16LE mark is rewritten in UTF-16LE, mark included.
  writeRaw(utf16le(u"[S]\r\nk=\u0416\r\n"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"j", u"\u4E2D", kIni));
  EXPECT_EQ(readRaw(), utf16le(u"[S]\r\nk=\u0416\r\nj=\u4E2D\r\n"));
  EXPECT_EQ(get(u"S", u"k"), u"\u0416");
}

TEST_F(ProfileTest, StructIsUpperCaseHexWithChecksumByte) {
  BYTE data[] = {0x4E, 0x58, 0xab, 0xFF, 0x01};
  ASSERT_TRUE(WritePrivateProfileStructW(u"Config", u"_Level", data, sizeof data, kIni));
  // Checksum: 0x4E + 0x58 + 0xAB + 0xFF + 0x01 = 0x251, low byte 0x51.
  EXPECT_EQ(readRaw(), "[Config]\r\n_Level=4E58ABFF0151\r\n");

  BYTE back[5] = {};
  EXPECT_TRUE(GetPrivateProfileStructW(u"Config", u"_Level", back, sizeof back, kIni));
  EXPECT_EQ(std::vector<BYTE>(back, back + 5), std::vector<BYTE>(data, data + 5));
  // Wrong size or a damaged checksum is refused.
  EXPECT_FALSE(GetPrivateProfileStructW(u"Config", u"_Level", back, 4, kIni));
  // The last byte, 52, no longer matches the 51 that the data sums to.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Config", u"_Level", u"4E58ABFF0152", kIni));
  EXPECT_FALSE(GetPrivateProfileStructW(u"Config", u"_Level", back, sizeof back, kIni));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(ProfileTest, MissingFolderFailsWithPathNotFound) {
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\NoSuch\\log.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"v", kIni));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
  writeRaw("[A]\r\nx=1\r\ny=2\r\n[B]\r\n");
  char16_t buffer[64];
  // Null section and key list the section names, each null-terminated, plus one more terminator;
  // the count 4 leaves that last terminator out.
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, 64, kIni), 4u);
  EXPECT_EQ(std::u16string(buffer, 5), std::u16string(u"A\0B\0\0", 5));
  EXPECT_EQ(GetPrivateProfileStringW(u"a", nullptr, nullptr, buffer, 64, kIni), 4u);
  EXPECT_EQ(std::u16string(buffer, 5), std::u16string(u"x\0y\0\0", 5));
}

TEST_F(ProfileTest, ConcurrentWritersLoseNoKey) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        // Four threads each write 25 distinct keys, kaa to kdy, which gives 100 keys in all.
        const std::u16string key = u"k" + std::u16string(1, u'a' + t) + std::u16string(1, u'a' + i);
        WritePrivateProfileStringW(u"S", key.c_str(), u"1", kIni);
      }
    });
  for (auto& w : writers) w.join();
  char16_t buffer[4096];
  const DWORD n = GetPrivateProfileStringW(u"S", nullptr, nullptr, buffer, 4096, kIni);
  EXPECT_EQ(n, 100u * 4u);  // 100 names of three characters and their terminators
}
