// The version resource of a Linux program of the suite: an ELF file cannot carry PE
// resources, so the build adds a section ".nxrsrc" that holds a small PE image whose
// resource section has the program's version resource. GetFileVersionInfoW reads that
// section instead of the whole program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "nxwin/types.h"

namespace nx::version {

constexpr const char* kElfResourceSection = ".nxrsrc";

// Reads `size` bytes at `offset`; nothing when the file has fewer.
using ReadAt = std::function<std::optional<std::vector<BYTE>>(std::uint64_t offset, std::size_t size)>;

// True when `head` (the first bytes of a file) starts an ELF image.
bool isElfImage(const std::vector<BYTE>& head);

// The bytes of the named section of a 64-bit little-endian ELF file. Nothing when the file
// is not one, its section table is unsound, or it has no such section.
std::optional<std::vector<BYTE>> readElfSection(const ReadAt& read, const char* name);

}  // namespace nx::version
