// Building and reading the version resources of PE images.
//
// The machine's system modules (kernel32.dll and friends) are small PE images of our own:
// headers, one .rsrc section and a version resource, no code. The same writer makes test
// files; the reader behind GetFileVersionInfoW finds the resource in any PE32 or PE32+ file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nxwin/machine.h"
#include "nxwin/types.h"
#include "nxwin/version.h"

namespace nx::version {

constexpr WORD RT_VERSION_ID = 16;
constexpr WORD VS_VERSION_INFO_ID = 1;
constexpr WORD LANG_EN_US = 0x0409;
constexpr WORD CODEPAGE_UNICODE = 1200;

// One "\StringFileInfo\<lang><codepage>" table: names and values in order.
struct StringTable {
  WORD language = LANG_EN_US;
  WORD codePage = CODEPAGE_UNICODE;
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// What a version resource holds. Without fixed info the root carries no value; without
// translations there is no "\VarFileInfo" block.
struct VersionResource {
  std::optional<VS_FIXEDFILEINFO> fixedInfo;
  std::vector<StringTable> stringTables;
  std::vector<std::pair<WORD, WORD>> translations;

  // The usual resource of a module: fixed info with both versions, one en-US Unicode
  // string table with FileVersion, ProductVersion and the extra strings, and its
  // translation.
  static VersionResource forModule(std::string_view fileVersion, std::string_view productVersion,
                                   DWORD fileType = VFT_DLL,
                                   std::vector<std::pair<std::u16string, std::u16string>> extra = {});
};

// "a.b.c.d" as the two 32-bit halves of a fixed-info version (missing or unreadable parts 0).
std::pair<DWORD, DWORD> packVersion(std::string_view dotted);
VS_FIXEDFILEINFO makeFixedInfo(std::string_view fileVersion, std::string_view productVersion,
                               DWORD fileType);

// The VS_VERSIONINFO block as it is stored in the resource section.
std::vector<BYTE> buildVersionBlock(const VersionResource& resource);

enum class ImageKind { Pe32, Pe32Plus };
// A DLL image with one .rsrc section carrying `versionBlock` as RT_VERSION #1 in `language`.
std::vector<BYTE> buildPeImage(std::span<const BYTE> versionBlock, ImageKind kind,
                               WORD language = LANG_EN_US);
// Writes the image to a host file (replacing it). False when the file cannot be written.
bool writePeImage(const std::filesystem::path& hostFile, const VersionResource& resource,
                  ImageKind kind);

// Where the version resource of a PE image lies. `error` is 0 on success, else
// ERROR_BAD_FORMAT for what is not a sound PE image or resource tree,
// ERROR_RESOURCE_TYPE_NOT_FOUND without RT_VERSION, ERROR_RESOURCE_NAME_NOT_FOUND without
// its entry #1 and ERROR_RESOURCE_DATA_NOT_FOUND when the entry has no data.
struct ResourceLocation {
  DWORD error = 0;
  std::size_t offset = 0;  // file offset of the data
  std::size_t size = 0;
};
// Of several languages, the one Windows' resource lookup prefers: neutral, then
// `uiLanguage` (the user interface language), then US English, then the first.
ResourceLocation findVersionResource(std::span<const BYTE> image, WORD uiLanguage = LANG_EN_US);

// Writes the profile's system modules into a machine: C:\Windows\System32\<module>.dll as
// 64-bit images and C:\Windows\SysWOW64\<module>.dll as 32-bit ones, each with a version
// resource giving the profile's product version.
bool writeSystemModules(const std::filesystem::path& machineRoot,
                        const nx::machine::OsProfile& profile, std::string* error = nullptr);
// The module names written by writeSystemModules, without ".dll".
const std::vector<std::string>& systemModuleNames();

}  // namespace nx::version
