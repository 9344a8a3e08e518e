// libFuzzer target for the configuration document: any text through parseXML, the DOM and
// the registry writes of the walk, on a throw-away machine made at start-up and removed at
// exit. Input that starts with FF FE is read as UTF-16LE, anything else as UTF-8.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "ConfigXml.h"
#include "SiteLangTable.h"
#include "nxwin/com.h"
#include "nxwin/machine_setup.h"
#include "nxwin/text.h"

namespace {

std::filesystem::path gMachineDir;
SiteLangMap gSites;

void removeMachine() {
  std::error_code ec;
  std::filesystem::remove_all(gMachineDir, ec);
}

std::u16string documentText(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    std::u16string units;
    for (std::size_t i = 2; i + 1 < size; i += 2)
      units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return units;
  }
  return nx::text::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::random_device rd;
  gMachineDir = std::filesystem::temp_directory_path() /
                ("nxfuzz-config-" + std::to_string(rd()) + std::to_string(rd()));
  if (nx::machine::initMachine(gMachineDir, "win10") != nx::machine::InitResult::Created) std::abort();
  ::setenv("NX_MACHINE", gMachineDir.c_str(), 1);
  std::atexit(removeMachine);
  initSiteLangMap(gSites);
  CoInitialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OpResult result;
  parseXML(documentText(data, size), gSites, result);
  // Nothing the document says can make the walk itself fail once the DOM exists.
  if (!result.succeeded) std::abort();
  return 0;
}
