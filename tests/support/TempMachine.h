// A fresh machine in a temporary directory for one test. NX_MACHINE points at it for
// the test's lifetime; the previous value is restored and the directory removed after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nx::test {

class TempMachine {
 public:
  explicit TempMachine(const std::string& profile = "win10");
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path driveC() const { return root_ / "drive_c"; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

// Fixture: every test gets its own machine.
class MachineTest : public ::testing::Test {
 protected:
  TempMachine machine_;
};

// Where the build put its programs (nxmachine, nxocrollback, stand-ins).
std::filesystem::path binaryDir();

}  // namespace nx::test
