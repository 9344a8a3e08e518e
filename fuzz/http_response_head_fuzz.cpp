// libFuzzer target for the WinInet response-head reader: any bytes as the lines a server sends
// before the body.
#include <cstdint>
#include <string_view>

#include "response_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nx::net::ResponseHead head;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (nx::net::applyResponseHeaderLine(head, text.substr(start, end - start))) break;
    start = end;
  }
  return 0;
}
