// Test helpers that lay out the suite's registry values on a test machine.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "nxwin/registry.h"

namespace nx::test {

// Creates or opens the key with the view bits OR'ed into the access mask, then stores the bytes as
// the given type. A failed create ends only this helper, because a gtest ASSERT returns from the
// enclosing void function, so the calling test keeps running.
inline void setRegistryValue(HKEY root, const std::u16string& path, const char16_t* name,
                             DWORD type, const void* data, DWORD bytes, REGSAM view = 0) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            0)
      << "cannot create the test key";
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), 0);
  RegCloseKey(key);
}

// The byte count includes the terminator: u"abc" is (3 + 1) * 2 = 8 bytes.
inline void setString(HKEY root, const std::u16string& path, const char16_t* name,
                      const std::u16string& text, REGSAM view = 0) {
  setRegistryValue(root, path, name, REG_SZ, text.c_str(),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)), view);
}

// The same, rooted at HKEY_LOCAL_MACHINE.
inline void setString(const std::u16string& path, const char16_t* name,
                      const std::u16string& text, REGSAM view = 0) {
  setString(HKEY_LOCAL_MACHINE, path, name, text, view);
}

inline void setDword(const std::u16string& path, const char16_t* name, DWORD value,
                     REGSAM view = 0) {
  setRegistryValue(HKEY_LOCAL_MACHINE, path, name, REG_DWORD, &value, sizeof(value), view);
}

inline constexpr const char16_t* kSubstituteKey = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute";
inline constexpr const char16_t* kQueryParamsKey =
    u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams";
inline constexpr const char16_t* kConfigCheckKey = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck";

// Appends the language as a subkey: "en" gives kConfigCheckKey followed by \en.
inline std::u16string configCheckKey(const std::u16string& language) {
  return std::u16string(kConfigCheckKey) + u"\\" + language;
}

}  // namespace nx::test
