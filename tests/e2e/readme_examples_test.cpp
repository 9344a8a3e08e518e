// The README's shell examples run as written: the blocks are run in order, in one shell, from
// a throw-away folder whose build/default is this build, so that the examples stay true as
// the programs change. Left out: the block that runs the project's scripts (CI runs them
// itself) and the blocks about the reference service and its trust, which start a server
// that runs until stopped and name files of the reader's own. Before the examples run the
// tool, the machine is pointed at a closed loopback port, so that no run reaches further.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "TempMachine.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> shellBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string line;
  std::string block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "```sh") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST(ReadmeExamples, RunAsWritten) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("nxreadme-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir / "work" / "build");
  fs::create_symlink(nx::test::binaryDir(), dir / "work" / "build" / "default");

  std::string script = "set -euo pipefail\n";
  int run = 0;
  bool machineMade = false;
  for (const std::string& block : shellBlocks(slurp(fs::path(NX_SOURCE_DIR) / "README.md"))) {
    if (block.find("scripts/") != std::string::npos || block.find("nxconfigsvc") != std::string::npos ||
        block.find("nxmachine trust") != std::string::npos || block.find("nxmachine service") != std::string::npos)
      continue;
    script += block;
    ++run;
    if (!machineMade && block.find("nxmachine init") != std::string::npos) {
      script += "nxmachine service set https://127.0.0.1:9 >/dev/null\n";
      machineMade = true;
    }
  }
  ASSERT_TRUE(machineMade) << "no example makes a machine";
  ASSERT_GE(run, 3) << "the README's examples were not found";
  std::ofstream(dir / "examples.sh") << script;

  // HOME and TMPDIR point into the folder, so that nothing reaches the developer's machine.
  const std::string command = "cd " + quote((dir / "work").string()) + " && env -u NX_MACHINE HOME=" +
                              quote(dir.string()) + " TMPDIR=" + quote(dir.string()) + " bash " +
                              quote((dir / "examples.sh").string()) + " >" + quote((dir / "out").string()) +
                              " 2>&1";
  const int status = std::system(command.c_str());
  const std::string out = slurp(dir / "out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script << "\n---\n" << out;
  EXPECT_THAT(out, HasSubstr("affid    REG_SZ    1234-5678"));
  EXPECT_THAT(out, HasSubstr("Laid the suite"));

  bool exported = false;
  for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::none))
    if (entry.path().filename() == "norvex.reg") exported = true;
  EXPECT_TRUE(exported);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
