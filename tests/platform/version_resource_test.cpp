// Version resources: the writer's images read back through the Windows calls, and hostile
// files and blocks that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/pe_image.h"
#include "nxwin/version.h"

namespace fs = std::filesystem;
using nx::version::ImageKind;
using nx::version::VersionResource;

namespace {

// Creates the parent directories, then replaces the file's contents; used to plant non-image and
// damaged files.
void writeAll(const fs::path& p, const std::vector<BYTE>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns the text up to its first NUL, or "<missing>" when the path is not found, so a found
// empty string and a missing key stay distinct.
std::u16string queryString(const std::vector<BYTE>& block, const char16_t* path) {
  LPVOID value = nullptr;
  UINT chars = 0;
  if (!VerQueryValueW(block.data(), path, &value, &chars)) return u"<missing>";
  std::u16string text(static_cast<const char16_t*>(value), chars);
  if (const auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

class VersionResourceTest : public nx::test::MachineTest {
 protected:
  // Writes `resource` as C:\Tools\<name> and reads its block back.
  std::vector<BYTE> roundTrip(const VersionResource& resource, ImageKind kind,
                              const std::u16string& name = u"sample.dll") {
    const fs::path host = machine_.driveC() / "Tools" / fs::path(std::string(name.begin(), name.end()));
    fs::create_directories(host.parent_path());
    // The image is written on the host side of drive C, then read back through the machine path
    // C:\Tools\<name>.
    EXPECT_TRUE(nx::version::writePeImage(host, resource, kind));
    const std::u16string path = u"C:\\Tools\\" + name;
    // A placeholder that the size call must overwrite with 0.
    DWORD handle = 123;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    EXPECT_GT(size, 0u) << GetLastError();
    // Filled with 0xCC so any part the read leaves unwritten stands out.
    std::vector<BYTE> block(size, 0xCC);
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    return block;
  }
};

TEST_F(VersionResourceTest, WriterImagesReadBackInBothImageKinds) {
  // The same resource in both image kinds; only the header layout differs, so every read must
  // agree.
  for (ImageKind kind : {ImageKind::Pe32, ImageKind::Pe32Plus}) {
    SCOPED_TRACE(kind == ImageKind::Pe32 ? "PE32" : "PE32+");
    const auto resource = VersionResource::forModule(
        "6.1.7601.24214", "6.1.7601.24214", VFT_DLL, {{u"CompanyName", u"Norvex \u00C9dition"}});
    const auto block = roundTrip(resource, kind);

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed{};
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    // "6.1.7601.24214" packs two parts per DWORD: 6 and 1 in the high one, 7601 and 24214 in the
    // low one.
    EXPECT_EQ(fixed.dwProductVersionMS, (6u << 16) | 1u);
    EXPECT_EQ(fixed.dwProductVersionLS, (7601u << 16) | 24214u);
    EXPECT_EQ(fixed.dwFileType, VFT_DLL);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // One translation is one 4-byte pair: the language, then the code page.
    ASSERT_EQ(length, 4u);
    const BYTE* pair = static_cast<const BYTE*>(value);
    EXPECT_EQ(pair[0] | (pair[1] << 8), 0x0409);
    // Code page 1200 is 0x04B0, which is why the string table key reads 040904B0.
    EXPECT_EQ(pair[2] | (pair[3] << 8), 1200);

    EXPECT_EQ(queryString(block, u"\\StringFileInfo\\040904B0\\ProductVersion"), u"6.1.7601.24214");
    EXPECT_EQ(queryString(block, u"\\StringFileInfo\\040904B0\\CompanyName"), u"Norvex \u00C9dition");
    // Keys compare without regard to case; the string length counts the terminator.
    EXPECT_EQ(queryString(block, u"\\stringfileinfo\\040904b0\\fileversion"), u"6.1.7601.24214");
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    // The 14 characters of "6.1.7601.24214" plus the terminator.
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(queryString(block, u"\\StringFileInfo\\040904B0\\Comments"), u"<missing>");
    // Only the 040904B0 table exists, so the German key is not found.
    EXPECT_EQ(queryString(block, u"\\StringFileInfo\\040704B0\\FileVersion"), u"<missing>");
  }
}

// Two string tables keyed by language and code page, a two-entry translation list, and no fixed
// info.
TEST_F(VersionResourceTest, SeveralTablesAndAResourceWithoutFixedInfo) {
  VersionResource r;
  r.stringTables.push_back({0x0407, 1252, {{u"FileDescription", u"Deutsch"}}});
  r.stringTables.push_back({0x0409, 1200, {{u"FileDescription", u"English"}, {u"Empty", u""}}});
  r.translations = {{0x0407, 1252}, {0x0409, 1200}};
  const auto block = roundTrip(r, ImageKind::Pe32Plus);
  // Code page 1252 is 0x04E4, which gives the key 040704E4.
  EXPECT_EQ(queryString(block, u"\\StringFileInfo\\040704E4\\FileDescription"), u"Deutsch");
  EXPECT_EQ(queryString(block, u"\\StringFileInfo\\040904B0\\FileDescription"), u"English");
  // An empty string is found and reads as empty, not as "<missing>".
  EXPECT_EQ(queryString(block, u"\\StringFileInfo\\040904B0\\Empty"), u"");
  LPVOID value = nullptr;
  UINT length = 0;
  // Without fixed info the root query fails.
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  // Two translations of 4 bytes each.
  EXPECT_EQ(length, 8u);
}

// The machine's own system files carry version resources, reachable by full path, through SysWOW64
// in other casing, and by bare name.
TEST_F(VersionResourceTest, MachineCarriesItsSystemModules) {
  DWORD handle = 0;
  for (const char16_t* path : {u"C:\\Windows\\System32\\kernel32.dll", u"C:\\Windows\\SysWOW64\\KERNEL32.DLL",
                               u"kernel32.dll", u"C:\\Windows\\System32\\advapi32.dll"}) {
    SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    EXPECT_EQ(queryString(block, u"\\StringFileInfo\\040904B0\\ProductVersion"), u"10.0.19041.1");
  }
}

// A buffer smaller than the block still receives the block's start, with the root length patched
// so queries stay within it.
TEST_F(VersionResourceTest, ShortBufferGetsAPrefixThatQueriesCannotOverrun) {
  const auto resource = VersionResource::forModule("1.2.3.4", "1.2.3.4");
  fs::create_directories(machine_.driveC() / "Tools");
  ASSERT_TRUE(nx::version::writePeImage(machine_.driveC() / "Tools" / "a.dll", resource, ImageKind::Pe32Plus));
  const DWORD size = GetFileVersionInfoSizeW(u"C:\\Tools\\a.dll", nullptr);
  // The real block is over 100 bytes, so 40 is truly short.
  ASSERT_GT(size, 100u);
  // 40 bytes hold the root's header and key but not its fixed info.
  std::vector<BYTE> block(40, 0);
  ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Tools\\a.dll", 0, 40, block.data()));
  // The root's length word now says 40, the buffer's size, instead of the full block's length.
  EXPECT_EQ(block[0] | (block[1] << 8), 40);
  LPVOID value = nullptr;
  UINT length = 0;
  // The fixed info and the strings lie past byte 40, so both queries fail instead of reading
  // beyond the buffer.
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", &value, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));
  // With 4 bytes not even the root's 6-byte header fits, so the call fails with
  // ERROR_INSUFFICIENT_BUFFER instead of returning a prefix.
  EXPECT_FALSE(GetFileVersionInfoW(u"C:\\Tools\\a.dll", 0, 4, block.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Each path must fail with size 0 and the same last error from both calls.
TEST_F(VersionResourceTest, FilesThatAreNotThereOrNotImages) {
  // A directory named like a DLL, expected to fail with ERROR_ACCESS_DENIED.
  fs::create_directories(machine_.driveC() / "Tools" / "folder.dll");
  writeAll(machine_.driveC() / "Tools" / "readme.txt", {'h', 'e', 'l', 'l', 'o'});
  const struct {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"C:\\Tools\\missing.dll", ERROR_FILE_NOT_FOUND},
      {u"C:\\Tools\\folder.dll", ERROR_ACCESS_DENIED},
      {u"C:\\Tools\\readme.txt", ERROR_BAD_FORMAT},
      {u"Q:\\elsewhere.dll", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    // Reset so each check sees the error set by that call.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(c.path, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
    std::vector<BYTE> block(64);
    EXPECT_FALSE(GetFileVersionInfoW(c.path, 0, 64, block.data()));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// Offsets in the writer's 64-bit image: NT headers at 0x40, optional header at 0x58, the
// resource section at 0x200 with the type, name and language directories 24 bytes apart,
// then the data entry and the block.
constexpr std::size_t kOptional = 0x58;
// NumberOfSections sits 6 bytes into the NT headers, after the 4-byte signature and the 2-byte
// Machine field.
constexpr std::size_t kSectionCount = 0x46;
// Data directory 2 of a PE32+ optional header, as in the language test.
constexpr std::size_t kResourceDataDirectory = kOptional + 112 + 2 * 8;
constexpr std::size_t kRsrc = 0x200;
// Each directory's first entry follows its 16-byte header: root at 0, name directory at 24,
// language directory at 48.
constexpr std::size_t kTypeEntry = kRsrc + 16;
constexpr std::size_t kNameEntry = kRsrc + 24 + 16;
constexpr std::size_t kLanguageEntry = kRsrc + 48 + 16;
// The data entry follows the language directory: 48 + 16 + 8 = 72.
constexpr std::size_t kDataEntry = kRsrc + 72;

void put16(std::vector<BYTE>& b, std::size_t at, WORD v) {
  b[at] = static_cast<BYTE>(v);
  b[at + 1] = static_cast<BYTE>(v >> 8);
}
void put32(std::vector<BYTE>& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// Each case damages one field of a copy of a good image, then checks the error from
// findVersionResource and from GetFileVersionInfoSizeW on a file.
TEST_F(VersionResourceTest, HostileImagesFailCleanly) {
  const auto good = nx::version::buildPeImage(
      nx::version::buildVersionBlock(VersionResource::forModule("1.0", "1.0")), ImageKind::Pe32Plus);
  // The type ID 16 and name ID 1 confirm that the offsets above match the writer's layout.
  ASSERT_EQ(good[kTypeEntry], 16);  // the layout the cases below rely on
  ASSERT_EQ(good[kNameEntry], 1);
  ASSERT_EQ(nx::version::findVersionResource(good).error, 0u);

  // In the cases below, 0x3C holds the NT header offset and kRsrc + 14 the root's ID entry count;
  // type ID 3 or name ID 2 removes the match; offset 0x80000000 points the type entry at the root,
  // whose only entry has ID 16, not 1, so the name lookup fails; pointing the name entry at 24
  // makes the language level read the name directory, whose entry is again marked as a
  // subdirectory.
  const struct {
    const char* name;
    std::function<void(std::vector<BYTE>&)> damage;
    DWORD error;
  } cases[] = {
      {"empty file", [](auto& b) { b.clear(); }, ERROR_BAD_FORMAT},
      {"no MZ signature", [](auto& b) { b[0] = 'X'; }, ERROR_BAD_FORMAT},
      {"cut inside the DOS header", [](auto& b) { b.resize(40); }, ERROR_BAD_FORMAT},
      {"NT headers beyond the file", [](auto& b) { put32(b, 0x3C, 0xFFFFFFF0u); }, ERROR_BAD_FORMAT},
      {"cut inside the optional header", [](auto& b) { b.resize(150); }, ERROR_BAD_FORMAT},
      {"unknown optional header", [](auto& b) { put16(b, kOptional, 0x107); }, ERROR_BAD_FORMAT},
      {"section table beyond the file", [](auto& b) { put16(b, kSectionCount, 0xFFFF); }, ERROR_BAD_FORMAT},
      {"no resource directory", [](auto& b) { put32(b, kResourceDataDirectory, 0); }, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"resource directory outside every section",
       [](auto& b) { put32(b, kResourceDataDirectory, 0x90000); }, ERROR_BAD_FORMAT},
      {"cut inside the resource tree", [](auto& b) { b.resize(kRsrc + 30); }, ERROR_BAD_FORMAT},
      {"cut inside the version block", [](auto& b) { b.resize(kRsrc + 100); }, ERROR_BAD_FORMAT},
      {"entry count beyond the section", [](auto& b) { put16(b, kRsrc + 14, 0xFFFF); }, ERROR_BAD_FORMAT},
      {"no RT_VERSION", [](auto& b) { put32(b, kTypeEntry, 3); }, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"no entry #1", [](auto& b) { put32(b, kNameEntry, 2); }, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"type entry loops back to the root",
       [](auto& b) { put32(b, kTypeEntry + 4, 0x80000000u); }, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"language level loops back to the name directory",
       [](auto& b) { put32(b, kNameEntry + 4, 0x80000000u | 24); }, ERROR_BAD_FORMAT},
      {"subdirectory offset far outside", [](auto& b) { put32(b, kTypeEntry + 4, 0xFFFFFFF0u); }, ERROR_BAD_FORMAT},
      {"data entry outside the section", [](auto& b) { put32(b, kLanguageEntry + 4, 0x7FFFFFF0u); }, ERROR_BAD_FORMAT},
      {"data address out of range", [](auto& b) { put32(b, kDataEntry, 0xFFFFFFF0u); }, ERROR_BAD_FORMAT},
      {"data size beyond the section", [](auto& b) { put32(b, kDataEntry + 4, 0x7FFFFFFFu); }, ERROR_BAD_FORMAT},
      {"empty data", [](auto& b) { put32(b, kDataEntry + 4, 0); }, ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied so every case starts from the good image.
    auto bytes = good;
    c.damage(bytes);
    // The parser's error code and the file API's last error must be the same value.
    EXPECT_EQ(nx::version::findVersionResource(bytes).error, c.error);
    // The same through the file API.
    writeAll(machine_.driveC() / "Tools" / "bad.dll", bytes);
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Tools\\bad.dll", nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// Blocks with lengths that lie: the walk must stay inside the block and end.
TEST(VersionBlockTest, HostileBlocksFailCleanly) {
  const auto good = nx::version::buildVersionBlock(VersionResource::forModule("1.0", "2.0"));
  // Finds a key stored as UTF-16LE ASCII and returns the start of its node, 6 bytes earlier for
  // wLength, wValueLength and wType; 0 means not found, which the assertions reject because the
  // root sits at 0.
  const auto offsetOf = [&good](std::u16string_view key) {
    for (std::size_t i = 0; i + key.size() * 2 <= good.size(); i += 2) {
      bool match = true;
      for (std::size_t k = 0; k < key.size() && match; ++k)
        match = good[i + 2 * k] == static_cast<BYTE>(key[k]) && good[i + 2 * k + 1] == 0;
      if (match) return i - 6;  // the node header precedes its key
    }
    return std::size_t{0};
  };
  const std::size_t stringInfo = offsetOf(u"StringFileInfo");
  const std::size_t productVersion = offsetOf(u"ProductVersion");
  ASSERT_GT(stringInfo, 0u);
  ASSERT_GT(productVersion, stringInfo);

  // Each case corrupts one length or key: an oversized or zero child length, a key that never
  // ends, or a root length below the 6-byte header; the lookup must then report the value missing.
  const struct {
    const char* name;
    std::function<void(std::vector<BYTE>&)> damage;
  } cases[] = {
      {"child longer than its parent", [&](auto& b) { put16(b, stringInfo, 0xFFF0); }},
      {"child of length zero", [&](auto& b) { put16(b, stringInfo, 0); }},
      {"key without terminator",
       [&](auto& b) {
         // Overwrites everything from the ProductVersion key to the block's end, so no terminator
         // remains.
         for (std::size_t i = productVersion + 6; i < b.size(); i += 2) put16(b, i, u'x');
       }},
      {"root shorter than its header", [](auto& b) { put16(b, 0, 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = good;
    c.damage(bytes);
    EXPECT_EQ(queryString(bytes, u"\\StringFileInfo\\040904B0\\ProductVersion"), u"<missing>");
  }

  // A text value whose length runs past its node is cut at the node's end.
  auto bytes = good;
  // Offset 2 is wValueLength; 0x7FFF characters run far past the node.
  put16(bytes, productVersion + 2, 0x7FFF);
  const auto text = queryString(bytes, u"\\StringFileInfo\\040904B0\\ProductVersion");
  // Cut at the node's end and trimmed at the first NUL, the text is still "2.0".
  EXPECT_EQ(text, u"2.0");

  // A string node that claims to be binary: its length still counts characters, and they
  // stay inside the node.
  for (WORD valueLength : {WORD{4}, WORD{0x7FFF}}) {
    SCOPED_TRACE(valueLength);
    auto binary = good;
    put16(binary, productVersion + 2, valueLength);
    // wType 0 marks the node as binary.
    put16(binary, productVersion + 4, 0);
    LPVOID value = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(VerQueryValueW(binary.data(), u"\\StringFileInfo\\040904B0\\ProductVersion", &value, &chars));
    const auto offset = static_cast<std::size_t>(static_cast<const BYTE*>(value) - binary.data());
    const std::size_t nodeEnd = productVersion + (binary[productVersion] | (binary[productVersion + 1] << 8));
    // The reported span must end at or before the node's own end.
    EXPECT_LE(offset + 2 * std::size_t{chars}, nodeEnd);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value), 3), u"2.0");
  }

  LPVOID value = nullptr;
  UINT length = 0;
  // A null block or a null path fails.
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
  EXPECT_FALSE(VerQueryValueW(good.data(), nullptr, &value, &length));
}

}  // namespace
