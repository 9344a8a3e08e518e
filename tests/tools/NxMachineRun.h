// Running the built nxmachine program the way people and scripts do, with its output kept.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempMachine.h"

namespace nx::test {

struct Outcome {
  int rc;
  std::string out;
  std::string err;
};

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream is(p);
  std::stringstream ss;
  ss << is.rdbuf();
  return ss.str();
}

// Runs nxmachine with stdin from /dev/null, its output caught in files under `scratch`;
// `machine` overrides NX_MACHINE when given.
inline Outcome runNxMachine(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                            const std::string& machine = "") {
  std::string cmd;
  if (!machine.empty()) cmd = "NX_MACHINE=" + shellQuote(machine) + " ";
  cmd += shellQuote((binaryDir() / "tools" / "nxmachine").string());
  for (const auto& a : args) cmd += " " + shellQuote(a);
  cmd += " </dev/null >" + shellQuote((scratch / "out").string()) + " 2>" + shellQuote((scratch / "err").string());
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(scratch / "out"), slurp(scratch / "err")};
}

}  // namespace nx::test
