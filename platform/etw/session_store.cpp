/*
 * Keeps a machine's trace sessions as text descriptors in its traces folder and changes them under
 * one exclusive flock on the folder's ".lock" file. Every change (start, stop, enable, disable)
 * finds the folder, takes FolderLock, reads the current descriptor and, for start and the
 * changeSession calls, writes the new text to a hidden temp file that is renamed over the target.
 * The read-only calls (readSessions, listSessions, findSession) take no lock and rely on that
 * rename to see whole descriptors. Provider enables carry a sequence number one above the highest
 * found in any descriptor of the folder.
 */
#include "session_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "nxwin/com.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"
#include "trace_file_format.h"

namespace fs = std::filesystem;

namespace nx::etw::store {

namespace {

// Must be the first line of every descriptor; parseDescriptor refuses text whose first line
// differs.
constexpr const char* kDescriptorMagic = "nxtrace-session 1";

// Holds the folder's change lock for a scope.
class FolderLock {
 public:
  // Blocks in flock until the lock is exclusive, retrying after EINTR; when the open or another
  // flock error fails, fd_ stays -1 and held() reports false. Closing the descriptor in the
  // destructor releases the lock.
  explicit FolderLock(const fs::path& folder) {
    fd_ = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Not copyable, so no two objects close the same descriptor.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// For example the name "kernel" gives <folder>/kernel.session.
fs::path descriptorPath(const fs::path& folder, const std::string& name) {
  return folder / (name + kSessionExtension);
}

std::optional<std::string> readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the descriptor beside its place and renames it there.
bool writeDescriptor(const fs::path& folder, const SessionInfo& session) {
  const fs::path target = descriptorPath(folder, session.name);
  // The leading dot and the ".tmp" extension keep readSessions from taking the temp file for a
  // descriptor, and a valid name cannot start with a dot, so it never equals a descriptor path.
  const fs::path temp = folder / ("." + session.name + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << formatDescriptor(session);
    // When writing fails, the function returns before the rename, so the old descriptor stays in
    // place.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  // The rename replaces the target in one step, so an unlocked reader sees the old text or the new
  // text, never a mix.
  fs::rename(temp, target, ec);
  return !ec;
}

std::optional<SessionInfo> readSession(const fs::path& folder, const std::string& name) {
  const auto text = readText(descriptorPath(folder, name));
  if (!text) return std::nullopt;
  return parseDescriptor(name, *text);
}

// Scans the providers of every session, so sequences rise across the whole folder rather than per
// session; with no providers anywhere it returns 1. enableProvider calls it from inside
// changeSession, after FolderLock was taken.
std::uint64_t nextSequence(const fs::path& folder) {
  std::uint64_t highest = 0;
  for (const auto& s : readSessions(folder))
    for (const auto& p : s.providers) highest = std::max(highest, p.sequence);
  return highest + 1;
}

// Prepares the machine's traces folder; its path, or nothing when there is no machine.
std::optional<fs::path> machineFolder() {
  const fs::path root = nx::machine::root();
  if (!nx::machine::isMachine(root)) return std::nullopt;
  const fs::path folder = tracesFolder(root);
  std::error_code ec;
  // create_directories also succeeds when the folder already exists.
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  return folder;
}

// Truncates any existing file to the 16-byte empty header. An error from create_directories is not
// returned here; the open then fails and the flush reports false.
bool createLogFile(const fs::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const auto header = file::emptyFileHeader();
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

fs::path tracesFolder(const fs::path& machineRoot) { return machineRoot / "traces"; }

// The braced text of 38 characters and its terminator fit in the 40 units.
std::string guidText(const GUID& guid) {
  char16_t buffer[40];
  StringFromGUID2(guid, buffer, 40);
  return nx::text::toUtf8(buffer);
}

std::optional<GUID> parseGuid(const std::string& text) {
  GUID g{};
  const std::u16string wide = nx::text::fromUtf8(text);
  if (FAILED(CLSIDFromString(wide.c_str(), &g))) return std::nullopt;
  return g;
}

// Produces, for instance, the magic line, "file=/m/traces/k.etl", "max-bytes=1048576" and one
// "provider=<guid> 4 0 7" line per enable; the level is printed through unsigned so a UCHAR shows
// as a number, not a character.
std::string formatDescriptor(const SessionInfo& session) {
  std::ostringstream out;
  out << kDescriptorMagic << '\n';
  out << "file=" << session.logFile.string() << '\n';
  out << "max-bytes=" << session.maxBytes << '\n';
  for (const auto& p : session.providers)
    out << "provider=" << guidText(p.provider) << ' ' << unsigned(p.level) << ' ' << p.flags << ' '
        << p.sequence << '\n';
  return out.str();
}

// Lines are matched by prefix and unknown lines are skipped; a later "file=" or "max-bytes=" line
// overrides an earlier one. A malformed max-bytes or provider line rejects the whole descriptor,
// as do a missing file line and an empty path. The name comes from the caller, not the text.
std::optional<SessionInfo> parseDescriptor(const std::string& name, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kDescriptorMagic) return std::nullopt;
  SessionInfo s;
  s.name = name;
  bool haveFile = false;
  while (std::getline(in, line)) {
    if (line.rfind("file=", 0) == 0) {
      // The path is the rest of the line, so spaces inside it survive.
      s.logFile = line.substr(5);
      haveFile = !s.logFile.empty();
    } else if (line.rfind("max-bytes=", 0) == 0) {
      std::istringstream v(line.substr(10));
      if (!(v >> s.maxBytes)) return std::nullopt;
    } else if (line.rfind("provider=", 0) == 0) {
      std::istringstream v(line.substr(9));
      std::string guid;
      unsigned level = 0;
      ProviderEnable p;
      // The level is read as unsigned and range-checked, because reading into a UCHAR would take
      // one character; "provider={...} 300 0 1" is rejected.
      if (!(v >> guid >> level >> p.flags >> p.sequence) || level > 255) return std::nullopt;
      const auto g = parseGuid(guid);
      if (!g) return std::nullopt;
      p.provider = *g;
      p.level = static_cast<UCHAR>(level);
      s.providers.push_back(p);
    }
  }
  if (!haveFile) return std::nullopt;
  return s;
}

// An unopenable folder or an iteration error ends the loop with what was gathered so far. Entries
// without the ".session" extension, with invalid names, or whose text does not parse are skipped;
// the result is sorted by name.
std::vector<SessionInfo> readSessions(const fs::path& folder) {
  std::vector<SessionInfo> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != kSessionExtension) continue;
    const std::string name = p.stem().string();
    if (!isValidSessionName(name)) continue;
    if (auto s = readSession(folder, name)) out.push_back(std::move(*s));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

}  // namespace nx::etw::store

namespace nx::etw {

using namespace nx::etw::store;

// Allows 1 to 64 letters, digits, '.', '-', '_', '{' and '}', with no leading dot. No '/' can
// appear, so descriptorPath stays inside the folder; "{abc}" passes, ".x" does not.
bool isValidSessionName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '{' || c == '}';
  }) && name.front() != '.';
}

// maxBytes must hold at least the 16-byte header. An empty logFile becomes <folder>/<name>.etl,
// any other path is made absolute. The log file is created with its header before the descriptor
// is written, so a session that readers can see already has its file.
DWORD startSession(const std::string& name, const fs::path& logFile, std::uint64_t maxBytes) {
  if (!isValidSessionName(name) || maxBytes < file::kHeaderSize) return ERROR_INVALID_PARAMETER;
  const auto folder = machineFolder();
  if (!folder) return ERROR_PATH_NOT_FOUND;
  FolderLock lock(*folder);
  if (!lock.held()) return ERROR_ACCESS_DENIED;
  std::error_code ec;
  if (fs::exists(descriptorPath(*folder, name), ec)) return ERROR_ALREADY_EXISTS;
  SessionInfo s;
  s.name = name;
  s.logFile = logFile.empty() ? *folder / (name + ".etl") : fs::absolute(logFile, ec);
  s.maxBytes = maxBytes;
  if (!createLogFile(s.logFile)) return ERROR_ACCESS_DENIED;
  return writeDescriptor(*folder, s) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Removes only the descriptor; the log file stays. fs::remove reports false without an error when
// the descriptor is absent, giving ERROR_NOT_FOUND.
DWORD stopSession(const std::string& name) {
  if (!isValidSessionName(name)) return ERROR_INVALID_PARAMETER;
  const auto folder = machineFolder();
  if (!folder) return ERROR_PATH_NOT_FOUND;
  FolderLock lock(*folder);
  std::error_code ec;
  if (!fs::remove(descriptorPath(*folder, name), ec)) return ec ? ERROR_ACCESS_DENIED : ERROR_NOT_FOUND;
  return ERROR_SUCCESS;
}

namespace {

// Changes one session's descriptor under the folder lock. `change` returns a Win32 code;
// the descriptor is written only when it returns success.
template <class Change>
DWORD changeSession(const std::string& name, Change change) {
  // Read, change and write all happen under the same folder lock, so two changes to the folder
  // never interleave their read and write.
  if (!isValidSessionName(name)) return ERROR_INVALID_PARAMETER;
  const auto folder = machineFolder();
  if (!folder) return ERROR_PATH_NOT_FOUND;
  FolderLock lock(*folder);
  auto s = readSession(*folder, name);
  if (!s) return ERROR_NOT_FOUND;
  if (const DWORD rc = change(*s, *folder); rc != ERROR_SUCCESS) return rc;
  return writeDescriptor(*folder, *s) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

// Replaces any earlier entry for the same provider with one at the end of the list.
DWORD enableProvider(const std::string& name, const GUID& provider, UCHAR level, ULONG flags) {
  return changeSession(name, [&](SessionInfo& s, const fs::path& folder) {
    // Taken before the erase from descriptors read on disk, which still hold this provider's old
    // entry, so the new sequence is greater than the old one.
    const std::uint64_t sequence = nextSequence(folder);
    std::erase_if(s.providers, [&](const ProviderEnable& p) { return p.provider == provider; });
    s.providers.push_back({provider, level, flags, sequence});
    return ERROR_SUCCESS;
  });
}

// ERROR_NOT_FOUND when the provider was not enabled; the descriptor is then not rewritten.
DWORD disableProvider(const std::string& name, const GUID& provider) {
  return changeSession(name, [&](SessionInfo& s, const fs::path&) {
    const auto removed = std::erase_if(s.providers, [&](const ProviderEnable& p) { return p.provider == provider; });
    return removed == 0 ? ERROR_NOT_FOUND : ERROR_SUCCESS;
  });
}

// Neither checks for a machine nor creates the folder; a missing folder yields an empty list.
std::vector<SessionInfo> listSessions() {
  const fs::path root = nx::machine::root();
  return readSessions(tracesFolder(root));
}

// An invalid name returns nothing without touching the disk.
std::optional<SessionInfo> findSession(const std::string& name) {
  if (!isValidSessionName(name)) return std::nullopt;
  return readSession(tracesFolder(nx::machine::root()), name);
}

}  // namespace nx::etw
