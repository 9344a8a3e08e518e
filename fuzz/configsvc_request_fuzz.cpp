// libFuzzer target for nxconfigsvc's request reader: any bytes as a POST body.
#include <cstdint>
#include <string_view>

#include "ConfigCheckRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nx::configsvc::parseConfigCheckRequest(std::string_view(reinterpret_cast<const char*>(data), size),
                                         "http://activation.norvex.com/registration/");
  return 0;
}
