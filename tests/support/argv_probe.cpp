// A program for the process tests: writes the arguments it was given, one per line with
// its length first ("<bytes>:<text>"), to probe.args in the machine directory, then waits
// while the file named by NX_PROBE_WAIT_FOR is missing (at most a minute) and exits with
// NX_PROBE_EXIT (default 0).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const char* machine = std::getenv("NX_MACHINE");
  if (machine == nullptr) return 99;
  {
    std::ofstream out(std::filesystem::path(machine) / "probe.args", std::ios::binary | std::ios::app);
    out << "--- " << argc - 1 << "\n";
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      out << a.size() << ':' << a << '\n';
    }
  }
  if (const char* waitFor = std::getenv("NX_PROBE_WAIT_FOR")) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(waitFor) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const char* code = std::getenv("NX_PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
