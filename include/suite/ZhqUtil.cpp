// The suite's identifiers, language and version under its AppInfo\Substitute key.
#include "ZhqUtil.h"

#include "NxUtilLog.h"
#include "ZhqUtilRegistry.h"
#include "nxwin/registry.h"

namespace {

constexpr const char16_t* kFile = u"..\\include\\ZhqUtil";
constexpr const char16_t* kSubstituteKey = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute";
// Byte capacities passed to readRegistryText: 1024 bytes hold 512 UTF-16 units, 260 bytes hold
// 130.
constexpr DWORD kIdentifierBytes = 1024;
constexpr DWORD kVersionBytes = 260;
constexpr DWORD kDefaultView = 0;
constexpr DWORD kSeverityNormal = 1;

}  // namespace

namespace nx::suite {

AffiliateParts splitAffiliateValue(std::u16string_view value) {
  // Example: "1234-56-7" splits into "1234" and "56-7"; "1234" gives "1234" and an empty build id.
  const auto dash = value.find(u'-');
  if (dash == std::u16string_view::npos) return {std::u16string(value), {}};
  return {std::u16string(value.substr(0, dash)), std::u16string(value.substr(dash + 1))};
}

}  // namespace nx::suite

// Only a failed read returns false; on success both outputs are overwritten, so a value without a
// dash clears buildId.
bool CZHQUtil::getAffID_BuildID(std::u16string& affId, std::u16string& buildId) {
  std::u16string value;
  if (nx::suite::readRegistryText(HKEY_LOCAL_MACHINE, kSubstituteKey, u"affid", kIdentifierBytes,
                                  kDefaultView, value) != 0) {
    // The failure goes through LogFormattedIfEnabled, which writes nothing unless the process
    // logger passes this severity.
    LogFormattedIfEnabled(kSeverityNormal, 119, u"CZHQUtil::getAffID_BuildID", kFile,
                          u"Failed to read the AffId from the registry!");
    return false;
  }
  auto parts = nx::suite::splitAffiliateValue(value);
  affId = std::move(parts.affId);
  buildId = std::move(parts.buildId);
  return true;
}

bool CZHQUtil::getLangId(std::u16string& langId) {
  std::u16string value;
  // No type is requested, so a value stored under any type is accepted and taken as text up to its
  // first zero unit.
  if (nx::suite::readRegistryText(HKEY_LOCAL_MACHINE, kSubstituteKey, u"Lang", kIdentifierBytes,
                                  kDefaultView, value) != 0) {
    LogFormattedIfEnabled(kSeverityNormal, 162, u"CZHQUtil::getLangId", kFile,
                          u"Failed to read the LangId from the registry!");
    return false;
  }
  langId = std::move(value);
  return true;
}

// Works like getLangId, but reads through the smaller 260-byte buffer and logs its own failure
// text before returning false.
bool CZHQUtil::getZHQVersion(std::u16string& version) {
  std::u16string value;
  if (nx::suite::readRegistryText(HKEY_LOCAL_MACHINE, kSubstituteKey, u"version2", kVersionBytes,
                                  kDefaultView, value) != 0) {
    LogFormattedIfEnabled(kSeverityNormal, 206, u"CZHQUtil::getZHQVersion", kFile,
                          u"Failed to read version from the registry!");
    return false;
  }
  version = std::move(value);
  return true;
}
