// Running the built programs on a machine of the test's own, as a user would from a shell.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "TempMachine.h"
#include "nxwin/text.h"

namespace nx::test {

// An empty directory whose "machine" subfolder NX_MACHINE names for the test's lifetime;
// the machine itself is made by `nxmachine init`, as a new user would make it.
class UserMachine {
 public:
  UserMachine() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("nxe2e-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    if (const char* prev = std::getenv("NX_MACHINE")) previous_ = prev;
    ::setenv("NX_MACHINE", machine().c_str(), 1);
  }
  ~UserMachine() {
    if (previous_)
      ::setenv("NX_MACHINE", previous_->c_str(), 1);
    else
      ::unsetenv("NX_MACHINE");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  UserMachine(const UserMachine&) = delete;
  UserMachine& operator=(const UserMachine&) = delete;

  std::filesystem::path machine() const { return dir_ / "machine"; }
  std::filesystem::path logRoot() const {
    return machine() / "drive_c" / "ProgramData" / "Norvex" / "NXLOGS";
  }

  // Every log file of the machine, decoded from UTF-16 to UTF-8 and joined.
  std::string logText() const {
    std::string all;
    std::error_code ec;
    if (!std::filesystem::exists(logRoot(), ec)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logRoot(), ec)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      std::u16string units;
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
      if (!units.empty() && units.front() == u'\xFEFF') units.erase(0, 1);
      all += nx::text::toUtf8(units);
    }
    return all;
  }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> previous_;
};

// Runs a shell command line and returns the program's exit code (-1 when it did not exit).
inline int runCommand(const std::string& commandLine) {
  const int status = std::system((commandLine + " >/dev/null 2>&1").c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline std::string program(const char* relative) {
  return "'" + (binaryDir() / relative).string() + "'";
}

inline int nxmachine(const std::string& arguments) {
  return runCommand(program("tools/nxmachine") + " " + arguments);
}

inline int nxocrollback() { return runCommand(program("app/nxocrollback")); }

}  // namespace nx::test
