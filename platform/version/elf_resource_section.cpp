/*
 * Finds one named section in a 64-bit little-endian ELF file through a caller-supplied ReadAt, so
 * the file is never read whole. readElfSection reads the 64-byte file header, then the section
 * header table at the offset it gives, then the section-name table that the header's name index
 * selects, and matches each section's name against the wanted one. Every size taken from the file
 * is checked against a fixed cap before it is read.
 */
#include "elf_resource_section.h"

#include <cstring>

namespace nx::version {

namespace {

constexpr std::size_t kElfHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
// Bounds that no sound program exceeds; they keep a damaged file from costing much.
constexpr std::size_t kMaxSections = 4096;
constexpr std::size_t kMaxNameTable = 1 << 20;
constexpr std::size_t kMaxResource = 1 << 20;

// Callers must already hold at + bytes bytes: the header read guarantees 64 and the table read
// guarantees count * 64.
std::uint64_t le(const std::vector<BYTE>& b, std::size_t at, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace

bool isElfImage(const std::vector<BYTE>& head) {
  return head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

std::optional<std::vector<BYTE>> readElfSection(const ReadAt& read, const char* name) {
  const auto header = read(0, kElfHeaderSize);
  if (!header || !isElfImage(*header) || (*header)[4] != 2 /* 64-bit */ || (*header)[5] != 1 /* LE */)
    return std::nullopt;
  const std::uint64_t tableOffset = le(*header, 0x28, 8);
  const std::size_t entrySize = le(*header, 0x3A, 2);
  const std::size_t count = le(*header, 0x3C, 2);
  const std::size_t namesIndex = le(*header, 0x3E, 2);
  // The 64-byte entry size keeps field()'s stride right, and the name index must name an existing
  // entry before field() reads it.
  if (entrySize != kSectionHeaderSize || count == 0 || count > kMaxSections || namesIndex >= count)
    return std::nullopt;
  const auto table = read(tableOffset, count * kSectionHeaderSize);
  if (!table) return std::nullopt;
  const auto field = [&](std::size_t index, std::size_t at, std::size_t bytes) {
    return le(*table, index * kSectionHeaderSize + at, bytes);
  };
  const std::uint64_t namesSize = field(namesIndex, 32, 8);
  if (namesSize > kMaxNameTable) return std::nullopt;
  const auto names = read(field(namesIndex, 24, 8), static_cast<std::size_t>(namesSize));
  if (!names) return std::nullopt;
  const std::size_t wanted = std::strlen(name);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t nameOffset = field(i, 0, 4);
    // Comparing wanted + 1 bytes includes the terminating zero, so ".nxrsrc" does not match a
    // longer name such as ".nxrsrc2".
    if (nameOffset + wanted + 1 > names->size()) continue;
    if (std::memcmp(names->data() + nameOffset, name, wanted + 1) != 0) continue;
    const std::uint64_t size = field(i, 32, 8);
    if (size > kMaxResource) return std::nullopt;
    // The first matching section decides: a match above the cap ends the search instead of trying
    // later entries.
    return read(field(i, 24, 8), static_cast<std::size_t>(size));
  }
  return std::nullopt;
}

}  // namespace nx::version
