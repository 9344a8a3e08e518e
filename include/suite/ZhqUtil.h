// The security suite's own state in the registry: affiliate and build identifiers,
// language, version, locale, the local OOBEv3 switch and the OOBEv3 state that the
// configuration service asks for in the suite's language. Each operation is a stand-alone
// read; the class has no state.
#pragma once

#include <string>
#include <string_view>

#include "nxwin/types.h"

class CZHQUtil {
 public:
  // "affid" holds "<affiliate id>-<build id>", split at the first "-". False (outputs
  // unchanged) when the value cannot be read.
  bool getAffID_BuildID(std::u16string& affId, std::u16string& buildId);
  // "Lang" and "version2"; false (output unchanged) when the value cannot be read.
  bool getLangId(std::u16string& langId);
  bool getZHQVersion(std::u16string& version);
  // The locale that the suite's resource library maps to, in decimal; 1033 without it.
  void getLCID(std::u16string& lcid);
  // The OOBEv3 state that the configuration stored for this language and build: bit 0x20
  // of the build's value, else of the language's "default", else of the "default"
  // language's "default"; false (disable) when none of the three can be read.
  bool doRegistryCrieteriaCheck(const std::u16string& langId, const std::u16string& buildId);
};

// True exactly when the 64-bit "OCEnable" value reads "1" (any case).
bool IsOOBEv3Enabled();

namespace nx::suite {

// The split of an "affid" value: before and after the first "-" (the build id may hold
// further dashes); without a "-" all of it is the affiliate id.
struct AffiliateParts {
  std::u16string affId;
  std::u16string buildId;
};
AffiliateParts splitAffiliateValue(std::u16string_view value);

// The language under which the criteria values are looked up: "jp" (any case) is "ja";
// a language whose lower-case form has a row in the locale fallback table takes that row's
// locale; any other language stays as given, case included.
std::u16string criteriaLanguage(std::u16string_view langId);

}  // namespace nx::suite
