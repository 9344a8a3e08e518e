// Where the machine keeps the stand-ins' own state (their records and test options), and
// small typed registry access for them. Everything is in the 64-bit view of HKLM, apart
// from the suite's keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nxwin/registry.h"
#include "nxwin/types.h"

namespace nx::standins {

inline constexpr const char16_t* kInstallerKey = u"SOFTWARE\\NxStandIns\\Installer";
inline constexpr const char16_t* kInvocationsKey = u"SOFTWARE\\NxStandIns\\Installer\\Invocations";
inline constexpr const char16_t* kSubscriptionKey = u"SOFTWARE\\NxStandIns\\SubscriptionManager";
inline constexpr const char16_t* kProductsKey = u"SOFTWARE\\NxStandIns\\SubscriptionManager\\Products";
inline constexpr const char16_t* kProductOptionsKey = u"SOFTWARE\\NxStandIns\\SubscriptionManager\\Options";

std::optional<DWORD> readDword(const std::u16string& key, const std::u16string& name);
std::optional<std::u16string> readString(const std::u16string& key, const std::u16string& name);
std::optional<std::vector<std::u16string>> readMultiString(const std::u16string& key, const std::u16string& name);
// Every REG_SZ value of a key, by name, in the registry's order.
std::vector<std::pair<std::u16string, std::u16string>> readStrings(const std::u16string& key);
std::vector<std::u16string> subkeyNames(const std::u16string& key);

// Each creates the key with any missing parents; 0 or the registry's error.
DWORD writeDword(const std::u16string& key, const std::u16string& name, DWORD value);
DWORD writeString(const std::u16string& key, const std::u16string& name, const std::u16string& value);
DWORD writeMultiString(const std::u16string& key, const std::u16string& name,
                       const std::vector<std::u16string>& values);
// The same for any root and registry view (0: the default view); a null name is the
// key's default value.
std::optional<std::u16string> readStringAt(HKEY root, REGSAM view, const std::u16string& key, const char16_t* name);
DWORD writeStringAt(HKEY root, REGSAM view, const std::u16string& key, const char16_t* name,
                    const std::u16string& value);
DWORD deleteTreeAt(HKEY root, REGSAM view, const std::u16string& key);

// Creates `key` only if it did not exist: true when this call made it.
bool createNewKey(const std::u16string& key);
// Deletes a key with its subkeys; missing keys are fine.
DWORD deleteTree(const std::u16string& key);

}  // namespace nx::standins
