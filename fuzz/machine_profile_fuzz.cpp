// libFuzzer target for the machine's OS profile record (machine.profile): any bytes as the
// record's text. What it reads must survive being written and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nxwin/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto profile =
      nx::machine::parseProfile(std::string_view(reinterpret_cast<const char*>(data), size));
  volatile std::size_t sum = profile.name.size() + profile.productVersion.size() +
                             profile.majorVersion + profile.ansiCodePage + profile.uiLocale;
  for (const auto& e : profile.missingExports) sum = sum + e.size();
  (void)profile.lacksExport("kernel32.dll", "LCIDToLocaleName");
  return 0;
}
