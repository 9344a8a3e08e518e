#include "InstallerStandIn.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "InfFile.h"
#include "InfRegistry.h"
#include "StandInRegistry.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/sync.h"
#include "nxwin/text.h"

namespace nx::standins {

namespace {

constexpr const char16_t* kInstallSection = u"DefaultInstall";
constexpr DWORD kDefaultWaitLimitMs = 60000;

// The names are one-based (Arg1, Arg2, ...), and both the writer and the reader of records use
// them.
std::u16string argumentName(std::size_t index) {
  return u"Arg" + nx::text::fromUtf8(std::to_string(index));
}

// A new record numbered after the ones there; creating the key decides between two
// installers that start at once. Empty when no record can be made (the run goes on).
std::u16string recordInvocation(const std::vector<std::u16string>& arguments) {
  // Tries numbers after the record count: with three records the first try is 4, written "0004".
  // Only the call that creates the key gets it, so when two installers try 0004 at once the other
  // moves on to 0005.
  const unsigned first = static_cast<unsigned>(subkeyNames(kInvocationsKey).size()) + 1;
  for (unsigned n = first; n < first + 1000; ++n) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%04u", n);
    const std::u16string id = nx::text::fromUtf8(digits);
    const std::u16string key = std::u16string(kInvocationsKey) + u"\\" + id;
    if (!createNewKey(key)) continue;
    writeDword(key, u"ArgCount", static_cast<DWORD>(arguments.size()));
    for (std::size_t i = 0; i < arguments.size(); ++i) writeString(key, argumentName(i + 1), arguments[i]);
    return key;
  }
  return {};
}

void waitIfAsked() {
  const auto event = readString(kInstallerKey, u"WaitEvent");
  if (!event || event->empty()) return;
  const DWORD limit = readDword(kInstallerKey, u"WaitLimitMs").value_or(kDefaultWaitLimitMs);
  // Creates or opens the named manual-reset event unsignaled. The wait's result is ignored, so
  // once the limit passes the install goes ahead as if the event were signaled.
  const HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, event->c_str());
  if (handle == nullptr) return;
  WaitForSingleObject(handle, limit);
  CloseHandle(handle);
}

std::optional<std::u16string> readInf(const std::u16string& windowsPath) {
  const auto host = nx::machine::hostPath(windowsPath);
  if (!host) return std::nullopt;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return decodeInfBytes(bytes);
}

// The INF path is the first non-empty argument that does not start with '/', wherever the switches
// stand. applied is set even when some lines fail; the result is 0 only when no line failed.
DWORD install(const std::vector<std::u16string>& arguments, DWORD& applied) {
  const std::u16string* infPath = nullptr;
  for (const auto& a : arguments)
    if (!a.empty() && a.front() != u'/') {
      infPath = &a;
      break;
    }
  if (infPath == nullptr) return kInstallerNoInf;
  const auto text = readInf(*infPath);
  if (!text) return kInstallerNoInf;
  const InfApplyReport report = applyRegistrySections(InfFile::parse(*text), kInstallSection);
  applied = report.applied;
  return report.failures.empty() ? 0 : kInstallerFailed;
}

}  // namespace

DWORD runInstaller(const std::vector<std::u16string>& arguments) {
  const std::u16string record = recordInvocation(arguments);
  DWORD exitCode = 0;
  DWORD applied = 0;
  // FailWith skips both the wait and the install, so Applied is recorded as 0.
  if (const auto failWith = readDword(kInstallerKey, u"FailWith")) {
    exitCode = *failWith;
  } else {
    waitIfAsked();
    exitCode = install(arguments, applied);
  }
  if (!record.empty()) {
    writeDword(record, u"Applied", applied);
    writeDword(record, u"ExitCode", exitCode);
  }
  return exitCode;
}

std::vector<InstallerInvocation> installerInvocations() {
  std::vector<InstallerInvocation> invocations;
  for (const std::u16string& id : subkeyNames(kInvocationsKey)) {
    const std::u16string key = std::u16string(kInvocationsKey) + u"\\" + id;
    InstallerInvocation invocation;
    invocation.id = id;
    const DWORD count = readDword(key, u"ArgCount").value_or(0);
    for (DWORD i = 1; i <= count; ++i) invocation.arguments.push_back(readString(key, argumentName(i)).value_or(u""));
    invocation.exitCode = readDword(key, u"ExitCode");
    invocation.applied = readDword(key, u"Applied").value_or(0);
    invocations.push_back(std::move(invocation));
  }
  // Orders by length first, so that ids past four digits come last: "9999" sorts before "10000",
  // which a plain text compare would reverse.
  std::sort(invocations.begin(), invocations.end(),
            [](const auto& a, const auto& b) { return a.id.size() != b.id.size() ? a.id.size() < b.id.size() : a.id < b.id; });
  return invocations;
}

}  // namespace nx::standins
