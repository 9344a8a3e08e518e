// A whole run of the program, from process start to exit, on a machine with the suite's
// state in place: start-up, logging set-up, the single-instance guard, the suite state,
// the OS check, up to the configuration service call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "TempMachine.h"
#include "nxwin/net_machine.h"
#include "nxwin/registry.h"

namespace {

void setText(const char16_t* path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

void prepareSuiteState(bool fileLogging) {
  constexpr const char16_t* kSubstitute = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute";
  setText(kSubstitute, u"affid", u"1234-5678");
  setText(kSubstitute, u"Lang", u"en-us");
  setText(kSubstitute, u"version2", u"10.5");
  setText(u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams", u"OCEnable", u"1");
  if (fileLogging) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0) {
      const DWORD one = 1;
      RegSetValueExW(key, u"Logging Mechanism", 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&one), sizeof(one));
      RegCloseKey(key);
    }
  }
  nx::registry::resetConnection();
}

// Arg 0: the default logger (ETW); arg 1: the rotating file logger.
void BM_WholeRun(benchmark::State& state) {
  nx::test::TempMachine machine;
  prepareSuiteState(state.range(0) == 1);
  // The run calls the configuration service: a loopback port where nothing listens keeps it
  // on this machine (the call fails at once, as without a network).
  nx::net::writeServiceOrigin(machine.root(), {u"https", u"127.0.0.1", 1});
  const std::string command =
      "'" + (nx::test::binaryDir() / "app" / "nxocrollback").string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("nxocrollback did not exit with 0");
      break;
    }
  }
}
BENCHMARK(BM_WholeRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
