// The reference configuration service (nxconfigsvc) run for one test: started on a free
// loopback port with a test CA in a folder of the test's own, stopped with the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace nx::test {

class ConfigServiceProcess {
 public:
  // Starts build/tools/nxconfigsvc with `args` after "--listen 127.0.0.1:0 --state STATE"
  // and waits (at most `startLimit`) for its listening line. Throws when it doesn't start.
  ConfigServiceProcess(const std::filesystem::path& stateFolder, const std::vector<std::string>& args,
                       std::chrono::milliseconds startLimit = std::chrono::seconds(20));
  ~ConfigServiceProcess();
  ConfigServiceProcess(const ConfigServiceProcess&) = delete;
  ConfigServiceProcess& operator=(const ConfigServiceProcess&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& caCertificate() const { return caCertificate_; }
  // The request lines printed so far, waiting up to `limit` for at least `count` of them.
  std::vector<std::string> requestLines(std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  bool readLine(std::string& line, std::chrono::steady_clock::time_point deadline);

  int pid_ = -1;
  int output_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  int port_ = 0;
  std::filesystem::path caCertificate_;
};

}  // namespace nx::test
