// GetFileVersionInfoSizeW and GetFileVersionInfoW over the machine's files.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "elf_resource_section.h"
#include "le_bytes.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/pe_image.h"
#include "nxwin/version.h"

namespace fs = std::filesystem;

namespace {

using nx::version::ResourceLocation;

// The version resource of a file: its bytes, or the Win32 error that explains why not.
struct LoadedResource {
  DWORD error = 0;
  std::vector<BYTE> bytes;
};

// A bare module name ("kernel32.dll") is looked up in the system folder, as the loader
// that reads version resources does; anything else is a path on the machine.
std::optional<fs::path> resolve(std::u16string_view name) {
  if (name.find_first_of(u"\\/:") == std::u16string_view::npos) {
    std::u16string system = u"C:\\Windows\\System32\\";
    system += name;
    return nx::machine::hostPath(system);
  }
  return nx::machine::hostPath(name);
}

// A program of ours carries its resource in an ELF section (see elf_resource_section.h):
// only that section is read. Nothing when the file is not an ELF image.
std::optional<LoadedResource> loadElfResource(std::ifstream& in) {
  const nx::version::ReadAt readAt = [&in](std::uint64_t offset, std::size_t size) -> std::optional<std::vector<BYTE>> {
    std::vector<BYTE> bytes(size);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
  };
  const auto head = readAt(0, 4);
  if (!head || !nx::version::isElfImage(*head)) return std::nullopt;
  const auto section = nx::version::readElfSection(readAt, nx::version::kElfResourceSection);
  if (!section) return LoadedResource{ERROR_RESOURCE_TYPE_NOT_FOUND, {}};
  const ResourceLocation where = nx::version::findVersionResource(*section);
  if (where.error != 0) return LoadedResource{where.error, {}};
  return LoadedResource{0, std::vector<BYTE>(section->begin() + static_cast<std::ptrdiff_t>(where.offset),
                                             section->begin() + static_cast<std::ptrdiff_t>(where.offset + where.size))};
}

LoadedResource loadResource(LPCWSTR fileName) {
  if (!fileName || !*fileName) return {ERROR_INVALID_PARAMETER, {}};
  const auto host = resolve(fileName);
  if (!host) return {ERROR_PATH_NOT_FOUND, {}};
  std::error_code ec;
  const auto status = fs::status(*host, ec);
  if (!fs::exists(status)) return {ERROR_FILE_NOT_FOUND, {}};
  if (fs::is_directory(status)) return {ERROR_ACCESS_DENIED, {}};
  std::ifstream in(*host, std::ios::binary);
  if (!in) return {ERROR_ACCESS_DENIED, {}};
  if (auto elf = loadElfResource(in)) return std::move(*elf);
  in.clear();
  in.seekg(0);
  const std::vector<BYTE> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {ERROR_READ_FAULT, {}};
  // The machine's user interface language decides among a resource's languages.
  const auto uiLanguage = static_cast<WORD>(nx::machine::profile().uiLocale & 0xFFFF);
  const ResourceLocation where = nx::version::findVersionResource(image, uiLanguage);
  if (where.error != 0) return {where.error, {}};
  return {0, std::vector<BYTE>(image.begin() + static_cast<std::ptrdiff_t>(where.offset),
                               image.begin() + static_cast<std::ptrdiff_t>(where.offset + where.size))};
}

constexpr std::size_t kBlockHeaderSize = 6;

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  const LoadedResource r = loadResource(fileName);
  if (r.error == 0 && r.bytes.size() < kBlockHeaderSize) {
    SetLastError(ERROR_BAD_FORMAT);
    return 0;
  }
  if (r.error != 0) {
    SetLastError(r.error);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(r.bytes.size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD /*handle*/, DWORD length, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LoadedResource r = loadResource(fileName);
  if (r.error != 0) {
    SetLastError(r.error);
    return FALSE;
  }
  if (r.bytes.size() < kBlockHeaderSize) {
    SetLastError(ERROR_BAD_FORMAT);
    return FALSE;
  }
  if (length < kBlockHeaderSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const std::size_t copied = std::min<std::size_t>(length, r.bytes.size());
  // The block's outer length is what VerQueryValueW trusts: never let it claim more bytes
  // than the caller's buffer received.
  const std::size_t declared = nx::version::le::u16(r.bytes.data());
  if (declared > copied) nx::version::le::put16(r.bytes, 0, static_cast<WORD>(copied));
  std::memcpy(data, r.bytes.data(), copied);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
