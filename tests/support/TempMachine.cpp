/*
 * Builds a fresh machine for each test in a uniquely named temporary directory and points
 * NX_MACHINE at it while the test runs. On destruction it restores the earlier NX_MACHINE value,
 * or unsets it if there was none, and deletes the whole temporary directory.
 */
#include "TempMachine.h"

#include <cstdlib>
#include <random>

#include "nxwin/machine_setup.h"

namespace fs = std::filesystem;

namespace nx::test {

namespace {

// The name joins two random numbers. When create_directory returns false, because the name is
// taken or creation failed, it tries a new name, up to 100 times, and then throws.
fs::path makeTempDir() {
  std::random_device rd;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("nxtest-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
  }
  throw std::runtime_error("cannot create a temporary machine directory");
}

}  // namespace

TempMachine::TempMachine(const std::string& profile) : root_(makeTempDir() / "machine") {
  // The earlier value is saved before anything changes, so the destructor can put it back.
  if (const char* prev = std::getenv("NX_MACHINE")) previous_ = prev;
  std::string error;
  const auto result = nx::machine::initMachine(root_, profile, &error);
  if (result != nx::machine::InitResult::Created)
    throw std::runtime_error("cannot create a test machine: " + error);
  ::setenv("NX_MACHINE", root_.c_str(), 1);
}

TempMachine::~TempMachine() {
  if (previous_)
    ::setenv("NX_MACHINE", previous_->c_str(), 1);
  else
    ::unsetenv("NX_MACHINE");
  std::error_code ec;
  // This removes the parent nxtest- directory, not only root_. Errors go to ec, so cleanup never
  // throws out of the destructor.
  fs::remove_all(root_.parent_path(), ec);
}

fs::path binaryDir() { return fs::path(NX_BINARY_DIR); }

}  // namespace nx::test
