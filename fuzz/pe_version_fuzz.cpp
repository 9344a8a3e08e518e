// libFuzzer target for the version-resource reader: any bytes as a PE file, and any bytes
// as a version block handed to VerQueryValueW.
#include <cstdint>
#include <vector>

#include "nxwin/pe_image.h"
#include "nxwin/version.h"

namespace {

void queryAll(std::vector<BYTE>& block) {
  if (block.size() < 6) return;
  // As GetFileVersionInfoW hands it out: the outer length never exceeds the buffer.
  const std::size_t declared = block[0] | (block[1] << 8);
  if (declared > block.size()) {
    block[0] = static_cast<BYTE>(block.size());
    block[1] = static_cast<BYTE>(block.size() >> 8);
  }
  for (const char16_t* path : {u"\\", u"\\VarFileInfo\\Translation",
                               u"\\StringFileInfo\\040904B0\\ProductVersion", u"\\StringFileInfo",
                               u"\\StringFileInfo\\040904B0"}) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), path, &value, &length) && value != nullptr) {
      // Touch every byte the answer claims, so that the sanitizers see an overrun.
      const BYTE* p = static_cast<const BYTE*>(value);
      const std::size_t bytes = (path[1] == u'S' ? 2u : 1u) * length;
      volatile BYTE sum = 0;
      for (std::size_t i = 0; i < bytes; ++i) sum = static_cast<BYTE>(sum + p[i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const BYTE> image(data, size);
  const auto where = nx::version::findVersionResource(image);
  if (where.error == 0) {
    std::vector<BYTE> block(data + where.offset, data + where.offset + where.size);
    queryAll(block);
  }
  std::vector<BYTE> raw(data, data + size);
  queryAll(raw);
  return 0;
}
