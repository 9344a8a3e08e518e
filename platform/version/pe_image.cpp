// PE images: the small resource-only DLLs we write, and the reader that finds the version
// resource (RT_VERSION #1) in any PE32 or PE32+ file. The reader trusts nothing in the file:
// every offset, count and size is checked against the bytes that are really there, and the
// resource tree is walked exactly three levels deep (type, name, language), so a directory
// that points back at itself cannot make it loop.
#include <fstream>

#include "le_bytes.h"
#include "nxwin/errors.h"
#include "nxwin/pe_image.h"

namespace nx::version {

namespace {

constexpr WORD kPe32Magic = 0x10B;
constexpr WORD kPe32PlusMagic = 0x20B;
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kLfanewOffset = 0x3C;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kResourceDirectoryIndex = 2;
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr DWORD kSubdirectoryBit = 0x80000000u;
constexpr WORD kLanguageNeutral = 0x0000;  // LANG_NEUTRAL, SUBLANG_NEUTRAL

constexpr DWORD kSectionAlignment = 0x1000;
constexpr DWORD kFileAlignment = 0x200;
constexpr DWORD kResourceRva = kSectionAlignment;

DWORD alignUp(std::size_t n, DWORD alignment) {
  return static_cast<DWORD>((n + alignment - 1) / alignment * alignment);
}

// The layout of the two optional-header forms, as far as the reader needs it.
struct OptionalLayout {
  std::size_t numberOfRvaAndSizes;
  std::size_t dataDirectories;
};
constexpr OptionalLayout kPe32Layout{92, 96};
constexpr OptionalLayout kPe32PlusLayout{108, 112};

struct Section {
  std::uint64_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// The resource section's bytes as a span, with directory offsets relative to its start.
class ResourceTree {
 public:
  explicit ResourceTree(std::span<const BYTE> bytes) : bytes_(bytes) {}

  // The entry with numeric id `id` in the directory at `dir`; nothing when absent.
  // `ok` turns false when the directory itself does not fit.
  std::optional<DWORD> findId(std::size_t dir, WORD id, bool& ok) const {
    std::size_t count = 0;
    if (!entries(dir, count)) {
      ok = false;
      return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const BYTE* e = bytes_.data() + dir + kDirectoryHeaderSize + i * kDirectoryEntrySize;
      const DWORD name = le::u32(e);
      if ((name & kSubdirectoryBit) == 0 && name == id) return le::u32(e + 4);
    }
    return std::nullopt;
  }

  // The entry of the language directory at `dir` that Windows' resource lookup takes: the
  // neutral language, else the user interface language, else US English, else the first.
  std::optional<DWORD> preferredLanguage(std::size_t dir, WORD uiLanguage, bool& ok) const {
    std::size_t count = 0;
    if (!entries(dir, count)) {
      ok = false;
      return std::nullopt;
    }
    if (count == 0) return std::nullopt;
    for (const WORD language : {kLanguageNeutral, uiLanguage, LANG_EN_US})
      if (const auto entry = findId(dir, language, ok)) return entry;
    return le::u32(bytes_.data() + dir + kDirectoryHeaderSize + 4);
  }

  bool dataEntry(std::size_t at, DWORD& rva, DWORD& size) const {
    if (!le::fits(bytes_.size(), at, kDataEntrySize)) return false;
    rva = le::u32(bytes_.data() + at);
    size = le::u32(bytes_.data() + at + 4);
    return true;
  }

 private:
  bool entries(std::size_t dir, std::size_t& count) const {
    if (!le::fits(bytes_.size(), dir, kDirectoryHeaderSize)) return false;
    const BYTE* d = bytes_.data() + dir;
    count = static_cast<std::size_t>(le::u16(d + 12)) + le::u16(d + 14);
    return le::fits(bytes_.size(), dir + kDirectoryHeaderSize, count * kDirectoryEntrySize);
  }

  std::span<const BYTE> bytes_;
};

// File offset of `rva` and how many bytes of its section's raw data (within the file)
// follow it.
std::optional<std::pair<std::size_t, std::size_t>> availableAt(const std::vector<Section>& sections,
                                                               std::size_t fileSize,
                                                               std::uint64_t rva) {
  for (const Section& s : sections) {
    if (rva < s.virtualAddress) continue;
    const std::uint64_t delta = rva - s.virtualAddress;
    const std::uint64_t extent =
        s.virtualSize != 0 ? std::min(s.rawSize, s.virtualSize) : s.rawSize;
    if (delta >= extent) continue;
    const std::uint64_t offset = s.rawOffset + delta;
    if (offset >= fileSize) return std::nullopt;
    const std::uint64_t available = std::min<std::uint64_t>(extent - delta, fileSize - offset);
    return std::make_pair(static_cast<std::size_t>(offset), static_cast<std::size_t>(available));
  }
  return std::nullopt;
}

// File offset of `length` bytes at `rva`, when a section's raw data holds all of them.
std::optional<std::size_t> mapRva(const std::vector<Section>& sections, std::size_t fileSize,
                                  std::uint64_t rva, std::uint64_t length) {
  const auto at = availableAt(sections, fileSize, rva);
  if (!at || length > at->second) return std::nullopt;
  return at->first;
}

ResourceLocation fail(DWORD error) { return ResourceLocation{error, 0, 0}; }

}  // namespace

ResourceLocation findVersionResource(std::span<const BYTE> image, WORD uiLanguage) {
  const std::size_t size = image.size();
  const BYTE* p = image.data();
  if (size < kDosHeaderSize || p[0] != 'M' || p[1] != 'Z') return fail(ERROR_BAD_FORMAT);
  const std::size_t nt = le::u32(p + kLfanewOffset);
  if (!le::fits(size, nt, 4 + kFileHeaderSize) || p[nt] != 'P' || p[nt + 1] != 'E' ||
      p[nt + 2] != 0 || p[nt + 3] != 0)
    return fail(ERROR_BAD_FORMAT);
  const std::size_t fileHeader = nt + 4;
  const std::size_t sectionCount = le::u16(p + fileHeader + 2);
  const std::size_t optionalSize = le::u16(p + fileHeader + 16);
  const std::size_t optional = fileHeader + kFileHeaderSize;
  if (optionalSize < 2 || !le::fits(size, optional, optionalSize)) return fail(ERROR_BAD_FORMAT);
  const WORD magic = le::u16(p + optional);
  OptionalLayout layout{};
  if (magic == kPe32Magic)
    layout = kPe32Layout;
  else if (magic == kPe32PlusMagic)
    layout = kPe32PlusLayout;
  else
    return fail(ERROR_BAD_FORMAT);

  const std::size_t sectionTable = optional + optionalSize;
  if (!le::fits(size, sectionTable, sectionCount * kSectionHeaderSize)) return fail(ERROR_BAD_FORMAT);
  std::vector<Section> sections;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const BYTE* s = p + sectionTable + i * kSectionHeaderSize;
    sections.push_back(Section{le::u32(s + 12), le::u32(s + 8), le::u32(s + 16), le::u32(s + 20)});
  }

  // The resource directory entry, when the optional header has one.
  const std::size_t resourceEntry =
      layout.dataDirectories + kResourceDirectoryIndex * 8;
  if (optionalSize < layout.numberOfRvaAndSizes + 4 || optionalSize < resourceEntry + 8 ||
      le::u32(p + optional + layout.numberOfRvaAndSizes) <= kResourceDirectoryIndex)
    return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  const DWORD resourceRva = le::u32(p + optional + resourceEntry);
  const DWORD resourceSize = le::u32(p + optional + resourceEntry + 4);
  if (resourceRva == 0 || resourceSize == 0) return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  // The directory's bytes: from its start to the end of its section's raw data (and of the
  // file), at most the declared size.
  const auto tree = availableAt(sections, size, resourceRva);
  if (!tree || tree->second < kDirectoryHeaderSize) return fail(ERROR_BAD_FORMAT);
  const std::size_t treeOffset = tree->first;
  const std::size_t treeSize = std::min<std::size_t>(tree->second, resourceSize);
  const ResourceTree resources(image.subspan(treeOffset, treeSize));

  bool ok = true;
  const auto type = resources.findId(0, RT_VERSION_ID, ok);
  if (!ok) return fail(ERROR_BAD_FORMAT);
  if (!type) return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  if ((*type & kSubdirectoryBit) == 0) return fail(ERROR_BAD_FORMAT);
  const auto name = resources.findId(*type & ~kSubdirectoryBit, VS_VERSION_INFO_ID, ok);
  if (!ok) return fail(ERROR_BAD_FORMAT);
  if (!name) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  if ((*name & kSubdirectoryBit) == 0) return fail(ERROR_BAD_FORMAT);
  const auto language = resources.preferredLanguage(*name & ~kSubdirectoryBit, uiLanguage, ok);
  if (!ok) return fail(ERROR_BAD_FORMAT);
  if (!language) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  if ((*language & kSubdirectoryBit) != 0) return fail(ERROR_BAD_FORMAT);  // a fourth level
  DWORD dataRva = 0, dataSize = 0;
  if (!resources.dataEntry(*language, dataRva, dataSize)) return fail(ERROR_BAD_FORMAT);
  if (dataSize == 0) return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  const auto dataOffset = mapRva(sections, size, dataRva, dataSize);
  if (!dataOffset) return fail(ERROR_BAD_FORMAT);
  return ResourceLocation{0, *dataOffset, dataSize};
}

std::vector<BYTE> buildPeImage(std::span<const BYTE> versionBlock, ImageKind kind, WORD language) {
  const bool plus = kind == ImageKind::Pe32Plus;
  const std::size_t optionalSize = plus ? 240 : 224;
  const std::size_t nt = kDosHeaderSize;
  const std::size_t optional = nt + 4 + kFileHeaderSize;
  const std::size_t sectionTable = optional + optionalSize;
  const DWORD headersSize = alignUp(sectionTable + kSectionHeaderSize, kFileAlignment);

  // The resource section: type directory -> name directory -> language directory -> data
  // entry -> the version block.
  std::vector<BYTE> rsrc;
  const auto directory = [&rsrc](WORD id, DWORD target) {
    for (int i = 0; i < 14; ++i) rsrc.push_back(0);  // characteristics, time, versions, named
    le::append16(rsrc, 1);                            // one id entry
    le::append32(rsrc, id);
    le::append32(rsrc, target);
  };
  constexpr DWORD kLevel = kDirectoryHeaderSize + kDirectoryEntrySize;
  directory(RT_VERSION_ID, kSubdirectoryBit | kLevel);
  directory(VS_VERSION_INFO_ID, kSubdirectoryBit | (2 * kLevel));
  directory(language, 3 * kLevel);
  const DWORD dataOffset = 3 * kLevel + kDataEntrySize;
  le::append32(rsrc, kResourceRva + dataOffset);
  le::append32(rsrc, static_cast<DWORD>(versionBlock.size()));
  le::append32(rsrc, 0);  // code page
  le::append32(rsrc, 0);  // reserved
  rsrc.insert(rsrc.end(), versionBlock.begin(), versionBlock.end());
  const DWORD rsrcVirtualSize = static_cast<DWORD>(rsrc.size());
  const DWORD rsrcRawSize = alignUp(rsrc.size(), kFileAlignment);
  rsrc.resize(rsrcRawSize, 0);

  std::vector<BYTE> out(headersSize, 0);
  out[0] = 'M';
  out[1] = 'Z';
  le::put32(out, kLfanewOffset, static_cast<DWORD>(nt));
  out[nt] = 'P';
  out[nt + 1] = 'E';
  const std::size_t fh = nt + 4;
  le::put16(out, fh, plus ? 0x8664 : 0x014C);  // AMD64 or i386
  le::put16(out, fh + 2, 1);                    // one section
  le::put16(out, fh + 16, static_cast<WORD>(optionalSize));
  // Executable image, DLL; large-address aware (64-bit) or 32-bit machine.
  le::put16(out, fh + 18, static_cast<WORD>(0x2002 | (plus ? 0x0020 : 0x0100)));

  const std::size_t o = optional;
  le::put16(out, o, plus ? kPe32PlusMagic : kPe32Magic);
  out[o + 2] = 14;  // linker version
  le::put32(out, o + 8, rsrcRawSize);  // initialised data
  le::put32(out, o + 20, kResourceRva);  // base of code (there is none)
  if (plus) {
    le::put64(out, o + 24, 0x180000000ull);
  } else {
    le::put32(out, o + 24, kResourceRva);  // base of data
    le::put32(out, o + 28, 0x10000000u);
  }
  le::put32(out, o + 32, kSectionAlignment);
  le::put32(out, o + 36, kFileAlignment);
  le::put16(out, o + 40, 6);  // operating system version 6.0
  le::put16(out, o + 48, 6);  // subsystem version 6.0
  le::put32(out, o + 56, kResourceRva + alignUp(rsrcVirtualSize, kSectionAlignment));
  le::put32(out, o + 60, headersSize);
  le::put16(out, o + 68, 3);       // console subsystem
  le::put16(out, o + 70, 0x0140);  // dynamic base, NX compatible
  const OptionalLayout layout = plus ? kPe32PlusLayout : kPe32Layout;
  if (plus) {
    le::put64(out, o + 72, 0x40000);
    le::put64(out, o + 80, 0x1000);
    le::put64(out, o + 88, 0x100000);
    le::put64(out, o + 96, 0x1000);
  } else {
    le::put32(out, o + 72, 0x40000);
    le::put32(out, o + 76, 0x1000);
    le::put32(out, o + 80, 0x100000);
    le::put32(out, o + 84, 0x1000);
  }
  le::put32(out, o + layout.numberOfRvaAndSizes, 16);
  le::put32(out, o + layout.dataDirectories + kResourceDirectoryIndex * 8, kResourceRva);
  le::put32(out, o + layout.dataDirectories + kResourceDirectoryIndex * 8 + 4, rsrcVirtualSize);

  const std::size_t sh = sectionTable;
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (int i = 0; i < 8; ++i) out[sh + i] = static_cast<BYTE>(name[i]);
  le::put32(out, sh + 8, rsrcVirtualSize);
  le::put32(out, sh + 12, kResourceRva);
  le::put32(out, sh + 16, rsrcRawSize);
  le::put32(out, sh + 20, headersSize);
  le::put32(out, sh + 36, 0x40000040u);  // initialised data, readable

  out.insert(out.end(), rsrc.begin(), rsrc.end());
  return out;
}

bool writePeImage(const std::filesystem::path& hostFile, const VersionResource& resource,
                  ImageKind kind) {
  const std::vector<BYTE> block = buildVersionBlock(resource);
  if (block.empty()) return false;
  const WORD language =
      resource.stringTables.empty() ? LANG_EN_US : resource.stringTables.front().language;
  const std::vector<BYTE> image = buildPeImage(block, kind, language);
  std::ofstream out(hostFile, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace nx::version
