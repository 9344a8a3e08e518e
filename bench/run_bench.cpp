// A whole run of the program, from process start to exit, on a machine with the suite's
// state in place: start-up, logging set-up, the single-instance guard, the suite state,
// the OS check, up to the configuration service call.
//
// Each case runs once with the machine on the disk (the temporary folder) and once with
// the machine in memory (/dev/shm): the ratio shows what the run costs the disk. With the
// file log on, the benchmark checks that the log grew, so that it cannot measure a run
// without the file log.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "RegKeyObfuscated.h"
#include "TempMachine.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/net_machine.h"
#include "nxwin/registry.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMemoryFolder = "/dev/shm";
constexpr const char16_t* kToolLogFolder = u"C:\\ProgramData\\Norvex\\NXLOGS\\VaDirEzaveRev\\nxocrollback";

void setText(const char16_t* path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

// "Logging Mechanism" = 1 as `nxmachine logging file` stores it (the tool reads it in
// the suite's protected form; a plain REG_DWORD is ignored).
bool selectFileLogging() {
  Granite::CObfuscatedRegKey key;
  return key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\Logging") == ERROR_SUCCESS &&
         key.SetDWORDValue(u"Logging Mechanism", 1) == ERROR_SUCCESS;
}

bool prepareSuiteState(bool fileLogging) {
  constexpr const char16_t* kSubstitute = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute";
  setText(kSubstitute, u"affid", u"1234-5678");
  setText(kSubstitute, u"Lang", u"en-us");
  setText(kSubstitute, u"version2", u"10.5");
  setText(u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams", u"OCEnable", u"1");
  const bool selected = !fileLogging || selectFileLogging();
  nx::registry::resetConnection();
  return selected;
}

// Bytes in the tool's log files.
std::uintmax_t toolLogBytes() {
  std::uintmax_t total = 0;
  std::error_code ec;
  const auto folder = nx::machine::hostPath(kToolLogFolder);
  if (!folder) return 0;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".log") total += it->file_size(ec);
  return total;
}

// A temporary machine under `folder` (nothing: the default temporary folder).
class MachineUnder {
 public:
  explicit MachineUnder(const std::optional<std::string>& folder) {
    if (const char* tmp = std::getenv("TMPDIR")) previous_ = tmp;
    if (folder) ::setenv("TMPDIR", folder->c_str(), 1);
    machine_.emplace();
    if (previous_)
      ::setenv("TMPDIR", previous_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  const nx::test::TempMachine& machine() const { return *machine_; }

 private:
  std::optional<std::string> previous_;
  std::optional<nx::test::TempMachine> machine_;
};

// Arg 0: the default logger (ETW, 0) or the rotating file logger (1).
// Arg 1: the machine on the disk (0) or in memory under /dev/shm (1).
void BM_WholeRun(benchmark::State& state) {
  const bool fileLogging = state.range(0) == 1;
  const bool inMemory = state.range(1) == 1;
  std::error_code ec;
  if (inMemory && !fs::is_directory(kMemoryFolder, ec)) {
    state.SkipWithError("no /dev/shm on this host");
    return;
  }
  MachineUnder place(inMemory ? std::optional<std::string>(kMemoryFolder) : std::nullopt);
  if (!prepareSuiteState(fileLogging)) {
    state.SkipWithError("cannot select the file logger");
    return;
  }
  // The run calls the configuration service: a loopback port where nothing listens keeps it
  // on this machine (the call fails at once, as without a network).
  nx::net::writeServiceOrigin(place.machine().root(), {u"https", u"127.0.0.1", 1});
  std::string command = "'";
  command += (nx::test::binaryDir() / "app" / "nxocrollback").string();
  command += "' >/dev/null 2>&1";
  const std::uintmax_t logBefore = toolLogBytes();
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("nxocrollback did not exit with 0");
      return;
    }
  }
  if (fileLogging && toolLogBytes() <= logBefore) state.SkipWithError("the file log did not grow");
  state.SetLabel(std::string(fileLogging ? "file log" : "etw") + (inMemory ? ", /dev/shm" : ", disk"));
}
BENCHMARK(BM_WholeRun)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"file_log", "in_memory"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
