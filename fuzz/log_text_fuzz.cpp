// libFuzzer target for the log reader of `nxmachine logs`: any bytes as the text of a log
// file after its byte-order mark, read as whole lines and with the unfinished last line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "log_text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto whole = nx::tools::decodeLogText(bytes, false);
  if (whole.bytesUsed % 2 != 0 || whole.bytesUsed > size) std::abort();
  const auto all = nx::tools::decodeLogText(bytes, true);
  if (all.bytesUsed != size - size % 2) std::abort();
  // The whole lines are the start of everything.
  if (all.utf8.compare(0, whole.utf8.size(), whole.utf8) != 0) std::abort();
  // What was taken, read again on its own, gives the same text.
  if (nx::tools::decodeLogText(bytes.substr(0, whole.bytesUsed), false).utf8 != whole.utf8)
    std::abort();
  return 0;
}
