// The OOBEv3 state that the configuration service asks for in the suite's language and
// build, read back from the values that the configuration document left in the registry.
#include "LocaleFallback.h"
#include "LogRecord.h"
#include "RegistryHelpers.h"
#include "ZhqUtil.h"
#include "nxwin/registry.h"
#include "nxwin/text.h"

namespace {

constexpr const char16_t* kFunction = u"CZHQUtil::doRegistryCrieteriaCheck";
constexpr const char16_t* kFile = u"..\\include\\ZhqUtil";
constexpr const char16_t* kConfigCheckKey = u"Software\\Norvex\\ZHQ\\OEM\\ConfigCheck";
constexpr DWORD kWebMasterBit = 0x20;
// The word a read starts from: a REG_DWORD value stored with fewer than four bytes keeps
// the rest of it, so an empty one reads as "on".
constexpr DWORD kCriteriaWordStart = 0x20;

struct CriteriaRead {
  DWORD rc;
  bool ok;
  DWORD word;
};

// A criteria value counts only when it is stored as REG_DWORD.
CriteriaRead readCriteriaWord(const std::u16string& keyPath, const std::u16string& valueName) {
  DWORD type = REG_NONE;
  DWORD word = kCriteriaWordStart;
  DWORD size = sizeof(word);
  const DWORD rc = ReadRegistryValue(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName.c_str(),
                                     &type, reinterpret_cast<BYTE*>(&word), &size, 0);
  return {rc, rc == 0 && type == REG_DWORD, word};
}

void logFailedRead(DWORD line, const std::u16string& keyPath, const std::u16string& valueName,
                   DWORD rc) {
  ETWLogging::LogRecord(ETWLogging::LOG_ERROR, line, kFunction, kFile)
      << kFunction << u" Reading registry for Key Name" << keyPath << u" And Value " << valueName
      << u" failed with error code" << rc;
}

}  // namespace

namespace nx::suite {

std::u16string criteriaLanguage(std::u16string_view langId) {
  std::u16string language(langId);
  if (nx::text::equalsIgnoreCase(language, u"jp")) language = u"ja";
  if (auto fallback = FindLocaleFallback(nx::text::toLowerAscii(language))) language = *fallback;
  return language;
}

}  // namespace nx::suite

bool CZHQUtil::doRegistryCrieteriaCheck(const std::u16string& langId,
                                        const std::u16string& buildId) {
  const std::u16string languageKey =
      std::u16string(kConfigCheckKey) + u"\\" + nx::suite::criteriaLanguage(langId);

  CriteriaRead read = readCriteriaWord(languageKey, buildId);
  if (!read.ok) {
    logFailedRead(237, languageKey, buildId, read.rc);
    read = readCriteriaWord(languageKey, u"default");
  }
  if (!read.ok) {
    logFailedRead(243, languageKey, u"default", read.rc);
    read = readCriteriaWord(std::u16string(kConfigCheckKey) + u"\\default", u"default");
  }
  if (!read.ok) {
    ETWLogging::LogRecord(ETWLogging::LOG_ERROR, 254, kFunction, kFile)
        << u"No reg key available for default lang - Defaulting to disable";
    // Nothing tells this machine's language what to do: keep the feature off, as the
    // record says.
    return false;
  }

  const bool state = (read.word & kWebMasterBit) != 0;
  ETWLogging::LogRecord(ETWLogging::LOG_INFORMATION, 261, kFunction, kFile)
      << kFunction << u" Value read for Criteria Check :: " << read.word;
  ETWLogging::LogRecord(ETWLogging::LOG_INFORMATION, 263, kFunction, kFile)
      << kFunction << u" OOBEv3 state :: " << state;
  return state;
}
