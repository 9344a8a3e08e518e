// Small helpers of the registry tests: a key handle that closes itself, and the names a
// key enumerates.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace nx::test {

// Closes a key when the test scope ends.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
  HKEY* out() { return &h; }
};

// The names RegEnumKeyExW (subkeys) or RegEnumValueW (values) gives, in its order.
enum class Names { Subkeys, Values };
inline std::vector<std::u16string> enumerated(HKEY key, Names which) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    std::u16string name(16384, u'\0');
    DWORD len = static_cast<DWORD>(name.size());
    const LSTATUS rc =
        which == Names::Subkeys
            ? RegEnumKeyExW(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr)
            : RegEnumValueW(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name.data(), len);
  }
  return names;
}

inline std::vector<std::u16string> subkeys(HKEY key) { return enumerated(key, Names::Subkeys); }
inline std::vector<std::u16string> valueNames(HKEY key) { return enumerated(key, Names::Values); }

}  // namespace nx::test
