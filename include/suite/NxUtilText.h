// Number conversion as the suite's C runtime does it.
#pragma once

#include <string_view>

namespace nx::suite {

// The C runtime's _wtoi: optional leading white space and sign, then decimal digits up to
// the first non-digit; 0 when there are none. Out-of-range numbers saturate at the int limits.
int wtoi(std::u16string_view text);

}  // namespace nx::suite
