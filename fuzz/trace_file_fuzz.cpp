// A trace session's log file as `nxmachine trace dump` reads it: the record framing, the
// ETW logger's context block and the text, decoded and formatted as lines and JSON.
#include <cstddef>
#include <cstdint>

#include "nxwin/etw.h"
#include "trace_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = nx::etw::parseTraceFile({data, size});
  for (const auto& record : file.records) {
    const auto event = nx::tools::decodeEvent(record);
    volatile std::size_t sink = nx::tools::formatEventLine(event).size() + nx::tools::formatEventJson(event).size();
    (void)sink;
  }
  return 0;
}
