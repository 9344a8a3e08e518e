// The security descriptor of a registry key that has none of its own.
#pragma once

#include "security_model.h"

namespace nx::registry::detail {

// Owner Administrators, group SYSTEM; SYSTEM and Administrators full control, Users read,
// all inherited by subkeys.
const nx::security::Descriptor& defaultKeyDescriptor();

}  // namespace nx::registry::detail
