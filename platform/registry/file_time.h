// Windows FILETIME values: 100-nanosecond intervals since 1601-01-01 UTC.
#pragma once

#include <chrono>
#include <cstdint>

#include "nxwin/types.h"

namespace nx::registry::detail {

// Takes the system clock's nanoseconds since the Unix epoch, divides by 100 to get FILETIME ticks
// (truncating the rest), then adds the epoch's own tick count.
inline std::int64_t fileTimeNow() {
  constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;
  const auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return kUnixEpochAsFileTime + sinceUnix.count() / 100;
}

inline FILETIME toFileTime(std::int64_t t) {
  // The cast keeps the bit pattern, so the low and high 32 bits split without sign extension.
  const auto u = static_cast<std::uint64_t>(t);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

}  // namespace nx::registry::detail
