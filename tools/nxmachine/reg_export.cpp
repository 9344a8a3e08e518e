// reg export: writes a key and everything below it to a regedit 5.00 script.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "nxwin/errors.h"
#include "reg_file_writer.h"
#include "reg_messages.h"
#include "reg_operations.h"
#include "registry_access.h"

namespace nx::tools {

namespace {

constexpr std::string_view kHelp =
    "REG EXPORT KeyName FileName [/y] [/reg:32 | /reg:64]\n"
    "\n"
    "  Keyname    ROOTKEY[\\SubKey]\n"
    "             ROOTKEY  [ HKLM | HKCU | HKCR | HKU ]\n"
    "  FileName   The name of the disk file to export.\n"
    "  /y         Force overwriting the existing file without prompt.\n"
    "  /reg:32    Specifies the key should be accessed using the 32-bit registry view.\n"
    "  /reg:64    Specifies the key should be accessed using the 64-bit registry view.\n";

constexpr SwitchSpec kSwitches[] = {{"y", false}};

// The key and every key below it, parents before children, subkeys in enumeration order.
LSTATUS collect(const RegKeyPath& path, RegView view, std::vector<RegFileKey>& keys) {
  std::vector<std::u16string> subkeys;
  {
    OpenKey key;
    LSTATUS rc = openKey(path, view, KEY_READ, key);
    if (rc != ERROR_SUCCESS) return rc;
    RegFileKey entry{path.display(), {}};
    if ((rc = listValues(key.get(), entry.values)) != ERROR_SUCCESS) return rc;
    if ((rc = listSubkeys(key.get(), subkeys)) != ERROR_SUCCESS) return rc;
    keys.push_back(std::move(entry));
  }
  for (const auto& sub : subkeys) {
    const LSTATUS rc = collect(path.child(sub), view, keys);
    // A subkey deleted while we walk is simply not exported.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
  }
  return ERROR_SUCCESS;
}

// Writes next to the target and renames, so a failed export leaves any old file intact.
bool writeFile(const std::filesystem::path& file, const std::vector<BYTE>& bytes) {
  auto temp = file;
  temp += ".nxmachine-tmp";
  {
    std::ofstream os(temp, std::ios::binary | std::ios::trunc);
    os.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
    os.close();
    if (!os) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

}  // namespace

int regExport(std::span<const std::string> args, CommandIo& io) {
  if (asksForHelp(args)) {
    io.out << kHelp;
    return 0;
  }
  // The key and the file come first, then the switches, as reg.exe wants them.
  const auto names = parseRegArgs(args.first(std::min<std::size_t>(args.size(), 2)), kSwitches);
  const auto parsed = parseRegArgs(args.subspan(std::min<std::size_t>(args.size(), 2)), kSwitches);
  if (!names || names->positional.size() != 2 || !parsed || !parsed->positional.empty())
    return fail(io.err, reg_text::invalidSyntax("EXPORT"));
  const auto path = parseKeyPath(names->positional[0]);
  if (!path) return fail(io.err, reg_text::invalidKeyName("EXPORT"));
  const std::filesystem::path file(utf8(names->positional[1]));

  std::vector<RegFileKey> keys;
  if (const LSTATUS rc = collect(*path, parsed->view, keys); rc != ERROR_SUCCESS)
    return fail(io.err, reg_text::forStatus(rc));

  std::error_code ec;
  if (!parsed->has("y") && std::filesystem::exists(file, ec) &&
      !confirm(io, "File " + file.string() + " already exists. Overwrite (Yes/No)?"))
    return fail(io.out, reg_text::kCanceled);
  if (!writeFile(file, regFileBytes(regFileText(keys))))
    return fail(io.err, reg_text::kFileWriteError);
  io.out << reg_text::kSuccess << '\n';
  return 0;
}

}  // namespace nx::tools
