// GetFileVersionInfoW on a file whose version resource comes in several languages: the
// translation Windows' resource lookup picks (neutral, user interface language, US English,
// first).
#include <gtest/gtest.h>

#include <fstream>

#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/pe_image.h"
#include "nxwin/version.h"

namespace fs = std::filesystem;
using nx::version::ImageKind;
using nx::version::VersionResource;

namespace {

// Little-endian writes as the PE format needs; put32 overwrites in place, the append forms grow
// the buffer.
void put32(std::vector<BYTE>& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void append16(std::vector<BYTE>& b, WORD v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}
void append32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Where buildPeImage puts the resource section of a 64-bit image, and the header fields
// that describe it.
constexpr std::size_t kRsrc = 0x200;
// The RVA of the resource section; a data entry's RVA minus this gives its offset within rsrc.
constexpr DWORD kRsrcRva = 0x1000;
// Data directories start 112 bytes into a PE32+ optional header; the resource directory is entry
// 2, 8 bytes each, and its size field is 4 bytes in.
constexpr std::size_t kResourceDataDirectory = 0x58 + 112 + 2 * 8;
// A PE32+ optional header is 240 bytes, so the first section header follows it; the code patches
// that one as the resource section.
constexpr std::size_t kSectionHeader = 0x58 + 240;

// A 64-bit image whose RT_VERSION #1 has one entry per language, in the order given; the
// block of language i carries file version 1.0.0.i.
std::vector<BYTE> imageWithLanguages(const std::vector<WORD>& languages) {
  // One block per language, so the file version of whichever block is chosen reveals its index.
  std::vector<std::vector<BYTE>> blocks;
  for (std::size_t i = 0; i < languages.size(); ++i)
    blocks.push_back(nx::version::buildVersionBlock(
        VersionResource::forModule("1.0.0." + std::to_string(i), "1.0")));
  // The built image supplies the headers; the resize drops its resource section so a hand-made one
  // can be appended at kRsrc.
  auto image = nx::version::buildPeImage(blocks[0], ImageKind::Pe32Plus);
  image.resize(kRsrc);

  std::vector<BYTE> rsrc;
  // Each directory header is 16 bytes: 14 zero bytes, then the count of ID entries.
  const auto directoryHeader = [&rsrc](WORD ids) {
    for (int i = 0; i < 14; ++i) rsrc.push_back(0);
    append16(rsrc, ids);
  };
  directoryHeader(1);
  append32(rsrc, 16);  // RT_VERSION
  // The high bit marks a subdirectory; 24 is where the name directory starts, after the 16-byte
  // root header and its one 8-byte entry.
  append32(rsrc, 0x80000000u | 24);
  directoryHeader(1);
  append32(rsrc, 1);  // VS_VERSION_INFO
  // The language directory starts at 48, after two 24-byte directories.
  append32(rsrc, 0x80000000u | 48);
  directoryHeader(static_cast<WORD>(languages.size()));
  // Data entries follow the language directory's header and 8-byte entries; with three languages
  // that is 48 + 16 + 24 = 88.
  const std::size_t dataEntries = 48 + 16 + 8 * languages.size();
  for (std::size_t i = 0; i < languages.size(); ++i) {
    append32(rsrc, languages[i]);
    // Language entries lack the high bit, so each points at a 16-byte data entry: 88, 104 and 120
    // for three languages.
    append32(rsrc, static_cast<DWORD>(dataEntries + 16 * i));
  }
  // Blocks follow the data entries in the same order, starting at 136 for three languages.
  std::size_t blockAt = dataEntries + 16 * languages.size();
  for (const auto& block : blocks) {
    // Data entries hold RVAs, so the offset within the section is added to kRsrcRva.
    append32(rsrc, static_cast<DWORD>(kRsrcRva + blockAt));
    append32(rsrc, static_cast<DWORD>(block.size()));
    append32(rsrc, 0);
    append32(rsrc, 0);
    blockAt += block.size();
  }
  for (const auto& block : blocks) rsrc.insert(rsrc.end(), block.begin(), block.end());

  const auto size = static_cast<DWORD>(rsrc.size());
  // The directory size, the section's virtual size and its raw size must all cover the new tree
  // and blocks.
  put32(image, kResourceDataDirectory + 4, size);
  put32(image, kSectionHeader + 8, size);   // virtual size
  put32(image, kSectionHeader + 16, size);  // raw size
  image.insert(image.end(), rsrc.begin(), rsrc.end());
  return image;
}

class VersionLanguageTest : public nx::test::MachineTest {
 protected:
  // The last part of the file version GetFileVersionInfoW reports for the image.
  int chosenLanguageIndex(const std::vector<BYTE>& image) {
    // Writes the image to C:\Tools\multi.dll and reads it back through the version calls; any
    // failing step returns -1, which matches no case.
    const fs::path host = machine_.driveC() / "Tools" / "multi.dll";
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const DWORD size = GetFileVersionInfoSizeW(u"C:\\Tools\\multi.dll", nullptr);
    if (size == 0) return -1;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(u"C:\\Tools\\multi.dll", 0, size, block.data())) return -1;
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\", &value, &length)) return -1;
    // The low word of dwFileVersionLS is the i of 1.0.0.i.
    return static_cast<int>(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionLS & 0xFFFF);
  }

  // The profile is written into the machine root, so the next version lookup sees the new UI
  // locale.
  void setUiLocale(LCID lcid) {
    auto p = nx::machine::profile();
    p.uiLocale = lcid;
    ASSERT_TRUE(nx::machine::writeProfile(machine_.root(), p));
  }
};

TEST_F(VersionLanguageTest, TakesTheTranslationWindowsWould) {
  struct Case {
    const char* what;
    LCID uiLocale;
    std::vector<WORD> languages;
    int chosen;
  };
  // Each row gives the UI locale, the languages in resource order and the expected index: neutral
  // first, then the UI language, then US English, then the first entry.
  const Case cases[] = {
      {"neutral before everything", 0x0407, {0x0407, 0x0409, 0x0000}, 2},
      {"the UI language before English", 0x0407, {0x0409, 0x040C, 0x0407}, 2},
      {"English without the UI language", 0x0411, {0x040C, 0x0409, 0x0407}, 1},
      {"the first when nothing matches", 0x0411, {0x040C, 0x0407}, 0},
      {"a single language", 0x0411, {0x0407}, 0},
  };
  // Each case rewrites the profile and overwrites multi.dll, so nothing from an earlier case
  // carries over.
  for (const auto& c : cases) {
    setUiLocale(c.uiLocale);
    EXPECT_EQ(chosenLanguageIndex(imageWithLanguages(c.languages)), c.chosen) << c.what;
  }
}

}  // namespace
