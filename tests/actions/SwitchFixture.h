// A machine with the simulated suite laid (as `nxmachine suite install` lays it) and the
// records of the process logger captured.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "InstallerStandIn.h"
#include "LogCapture.h"
#include "OpResult.h"
#include "StandInRegistry.h"
#include "SubscriptionManager.h"
#include "TempMachine.h"
#include "nxwin/machine.h"
#include "nxwin/registry.h"
#include "nxwin/text.h"
#include "suite_command_layout.h"

namespace nx::test {

// Key whose OCEnable value shows whether the installer applied an INF file.
inline constexpr const char16_t* kQueryParams = u"SOFTWARE\\Norvex\\ZHQ\\AppInfo\\Substitute\\queryparams";

// Expected record of a CNxOCRollback member, with the file name each such record carries.
inline Record switchRecord(DWORD severity, DWORD line, const char16_t* member, const std::u16string& text) {
  return Record{severity, line, std::u16string(u"CNxOCRollback::") + member, u"NxOCRollBack", text};
}

inline void expectResult(const OpResult& r, bool succeeded, bool flag, DWORD code) {
  EXPECT_EQ(r.succeeded, succeeded);
  EXPECT_EQ(r.flag, flag);
  EXPECT_EQ(r.errorCode, code);
}

class SwitchTest : public MachineTest {
 protected:
  // Each test starts with the suite laid with default options; a test may lay it again with its
  // own.
  void SetUp() override { laySuite(); }

  void laySuite(nx::tools::SuiteOptions options = {}) {
    const auto error = nx::tools::installSuite(options, nx::tools::standInsDirectory());
    // installSuite returns an error text on failure; ASSERT stops the setup there and prints it.
    ASSERT_FALSE(error) << *error;
  }

  // The suite's folder moved to `windowsFolder` (ending in a backslash), INF files included.
  void moveSuiteFolder(const std::u16string& windowsFolder) {
    // Host-side paths of the two Windows folders; each dereference assumes the path maps.
    const auto from = *nx::machine::hostPath(nx::tools::kSuiteFolder);
    const auto to = *nx::machine::hostPath(windowsFolder);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::rename(from, to);
    HKEY key = nullptr;
    // KEY_WOW64_64KEY writes the 64-bit view of the registry whatever the test's own bitness.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norvex\\ZHQ", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              0);
    // The size is in bytes and includes the terminator: a 12-unit folder takes (12 + 1) * 2 = 26.
    EXPECT_EQ(RegSetValueExW(key, u"Install Dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(windowsFolder.c_str()),
                             static_cast<DWORD>((windowsFolder.size() + 1) * 2)),
              0);
    RegCloseKey(key);
  }

  std::u16string ocEnable() const {
    // "(missing)" tells an absent value apart from "0".
    return nx::standins::readString(kQueryParams, u"OCEnable").value_or(u"(missing)");
  }

  // The arguments of every installer run, as UTF-8.
  std::vector<std::vector<std::string>> installerRuns() const {
    // Each run's arguments in order, the program itself not among them.
    std::vector<std::vector<std::string>> runs;
    for (const auto& run : nx::standins::installerInvocations()) {
      std::vector<std::string> args;
      for (const auto& a : run.arguments) args.push_back(nx::text::toUtf8(a));
      runs.push_back(args);
    }
    return runs;
  }

  LogCapture log;
};

}  // namespace nx::test
