// Test doubles for the operations a rollback run delegates, recording how they were called.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "NxOCRollBackCollaborators.h"

namespace nx::test {

// Every answer defaults to success, so a test changes only the field for the path it drives.
struct RollbackScript {
  DWORD versionCode = 11;  // Windows 10
  OpTextResult configAnswer{true, u"<ConfigurationSettings/>", 0};
  OpResult parseAnswer{true, true, 0};
  OpResult processAnswer{true, true, 0};  // flag: the web master flag
  OpResult enableAnswer{true, true, 0};
  OpResult disableAnswer{true, true, 0};
  // Thrown from the configuration call when set.
  std::function<void()> throwOnConfigCheck;
};

// Only the last arguments of each kind are kept, so after two runs a test sees the second call's
// values, while the counters keep adding up.
struct RollbackCalls {
  int configChecks = 0;
  std::optional<int> affId;
  std::u16string version;
  int parses = 0;
  std::u16string parsedXml;
  std::size_t siteRows = 0;
  int processings = 0;
  std::u16string processedLang;
  std::u16string processedBuild;
  int enables = 0;
  int disables = 0;
};

// Each lambda copies the script at this call, so changes made to the script later only reach
// doubles built afterwards. All of them share calls through the shared_ptr, which keeps the
// counters alive as long as the collaborators.
inline RollbackCollaborators makeDoubles(const RollbackScript& script,
                                         const std::shared_ptr<RollbackCalls>& calls) {
  RollbackCollaborators c;
  c.windowsVersionCode = [script] { return script.versionCode; };
  c.configCheckEx = [script, calls](int affId, std::u16string version) {
    ++calls->configChecks;
    calls->affId = affId;
    calls->version = version;
    // The throw comes after the call is counted and its arguments stored, so a test can check the
    // arguments and the exception handling together.
    if (script.throwOnConfigCheck) script.throwOnConfigCheck();
    return script.configAnswer;
  };
  c.parseXml = [script, calls](const std::u16string& xml, const SiteLangMap& sites,
                               OpResult& r) {
    ++calls->parses;
    calls->parsedXml = xml;
    calls->siteRows = sites.size();
    r = script.parseAnswer;
  };
  c.processConfig = [script, calls](const std::u16string& lang, const std::u16string& build,
                                    OpResult& r) {
    ++calls->processings;
    calls->processedLang = lang;
    calls->processedBuild = build;
    r = script.processAnswer;
  };
  c.enableOneClick = [script, calls](OpResult& r) {
    ++calls->enables;
    r = script.enableAnswer;
  };
  c.disableOneClick = [script, calls](OpResult& r) {
    ++calls->disables;
    r = script.disableAnswer;
  };
  return c;
}

}  // namespace nx::test
