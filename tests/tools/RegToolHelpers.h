// Shared by the nxmachine tests: runs commands in-process, reads values back and takes
// snapshots of the registry to show that a failed command changed nothing.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "reg_command.h"
#include "reg_file_writer.h"
#include "registry_access.h"

namespace nx::test {

struct ToolRun {
  int rc;
  std::string out;
  std::string err;
};

inline ToolRun runTool(tools::CommandFn fn, const std::vector<std::string>& args,
                       const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  tools::CommandIo io{in, out, err};
  const int rc = fn(args, io);
  return {rc, out.str(), err.str()};
}

inline ToolRun reg(const std::vector<std::string>& args, const std::string& input = "") {
  return runTool(tools::runReg, args, input);
}

// The value as stored, read through the 64-bit view; type 0xFFFFFFFF when it is missing.
inline tools::RegValue storedValue(HKEY root, const std::u16string& subKey,
                                   const std::u16string& name) {
  tools::RegValue v{name, 0xFFFFFFFFu, {}};
  tools::OpenKey key;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) !=
      ERROR_SUCCESS)
    return v;
  if (tools::readValue(key.get(), name, v) != ERROR_SUCCESS) v.type = 0xFFFFFFFFu;
  return v;
}

inline bool storedKeyExists(HKEY root, const std::u16string& subKey) {
  tools::OpenKey key;
  return RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) ==
         ERROR_SUCCESS;
}

// Every key and value of HKLM, HKCU and HKU as script text: equal snapshots, equal registries.
inline std::u16string registrySnapshot() {
  std::vector<tools::RegFileKey> keys;
  std::function<void(const tools::RegKeyPath&)> walk = [&](const tools::RegKeyPath& path) {
    tools::OpenKey key;
    if (tools::openKey(path, tools::RegView::Bits64, KEY_READ, key) != ERROR_SUCCESS) return;
    tools::RegFileKey entry{path.display(), {}};
    tools::listValues(key.get(), entry.values);
    std::vector<std::u16string> subkeys;
    tools::listSubkeys(key.get(), subkeys);
    keys.push_back(std::move(entry));
    for (const auto& sub : subkeys) walk(path.child(sub));
  };
  for (const char16_t* root : {u"HKLM", u"HKCU", u"HKU"}) walk(*tools::parseKeyPath(root));
  return tools::regFileText(keys);
}

inline std::vector<BYTE> readBytes(const std::filesystem::path& file) {
  std::ifstream is(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, const std::vector<BYTE>& bytes) {
  std::ofstream os(file, std::ios::binary | std::ios::trunc);
  os.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<BYTE> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace nx::test
