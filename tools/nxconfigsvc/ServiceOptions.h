// nxconfigsvc's command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nx::configsvc {

struct ServiceOptions {
  std::string host = "127.0.0.1";  // without IPv6 brackets
  int port = 8443;                 // 0: any free port, printed at start
  std::filesystem::path documents;
  std::filesystem::path certificate, privateKey;  // both or neither
  std::filesystem::path stateFolder;              // the test CA's home
  // Misbehaviour for tests and demonstrations.
  int status = 200;
  std::filesystem::path fixedBody;
  unsigned delayMs = 0;
  bool closeConnection = false;
};

// Nothing with `error` set for a bad command line; `help` set for --help.
std::optional<ServiceOptions> parseServiceOptions(const std::vector<std::string>& args, bool* help,
                                                  std::string* error);

std::string serviceUsage();

}  // namespace nx::configsvc
