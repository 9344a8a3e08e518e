/*
 * Checks that debug output is written to the machine's debug-output.log only when that file
 * already exists, and that it arrives there as UTF-8 in call order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TempMachine.h"
#include "nxwin/debug.h"

namespace {

using nx::test::MachineTest;

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(MachineTest, DebugOutputIsDroppedWithoutAListener) {
  OutputDebugStringW(u"nobody listens\n");
  OutputDebugStringA("nobody listens\n");
  EXPECT_FALSE(std::filesystem::exists(machine_.root() / "debug-output.log"));
}

TEST_F(MachineTest, DebugOutputReachesTheListenerAsUtf8InOrder) {
  const auto listener = machine_.root() / "debug-output.log";
  // The empty file is the listener; null and empty strings add no bytes to it.
  std::ofstream(listener).close();
  OutputDebugStringW(u"caf\u00e9 \u4e2d\n");
  OutputDebugStringA("narrow \xE9\x80\n");  // ANSI code page 1252: e-acute, euro sign
  OutputDebugStringW(nullptr);
  OutputDebugStringA(nullptr);
  OutputDebugStringW(u"");
  EXPECT_EQ(contents(listener), "caf\xC3\xA9 \xE4\xB8\xAD\nnarrow \xC3\xA9\xE2\x82\xAC\n");
}

}  // namespace
