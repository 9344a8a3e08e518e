// libFuzzer target for security descriptors stored in the registry: any bytes as the stored
// block. A block that is read must write back to a block that reads to the same descriptor,
// and the descriptor must be usable as the parent of a new key.
#include <cstdint>
#include <cstdlib>

#include "security_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto d = nx::security::parseDescriptor(data, size);
  if (!d) return 0;
  const auto block = nx::security::toSelfRelative(*d);
  const auto again = nx::security::parseDescriptor(block.data(), block.size());
  if (!again || nx::security::toSelfRelative(*again) != block) std::abort();
  nx::security::Descriptor fallback;
  fallback.control = SE_DACL_PRESENT;
  fallback.dacl = nx::security::Acl{};
  const auto child = nx::security::inheritedDescriptor(*d, nullptr, fallback);
  const auto childBlock = nx::security::toSelfRelative(child);
  if (!nx::security::parseDescriptor(childBlock.data(), childBlock.size())) std::abort();
  auto parts = nx::security::selectParts(*d, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  nx::security::replaceParts(parts, *d, SACL_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION);
  return 0;
}
