#include "logs_command.h"

#include <ostream>
#include <vector>

#include "LogIni.h"
#include "log_text_reader.h"
#include "nxwin/errors.h"
#include "nxwin/files.h"
#include "nxwin/sync.h"
#include "nxwin/text.h"

namespace nx::tools {

namespace {

constexpr unsigned kMaxFileIndex = 100;  // the rotation has at most 100 files
constexpr std::size_t kByteOrderMarkSize = 2;

void printHelp(std::ostream& os) {
  os << "Usage: nxmachine logs [--group NAME] [--module NAME] [--host NAME] [--follow]\n"
        "Prints the file logger's records, oldest first, as UTF-8 text.\n"
        "  --group, --module  the application (default VaDirEzaveRev, nxocrollback)\n"
        "  --host             the host name part of the file names, if the logger had one\n"
        "  --follow           keep printing new records until interrupted\n";
}

bool fileExists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The bytes of a file from `offset` on; empty when it cannot be read.
std::string readFrom(const std::u16string& path, std::uint64_t offset) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  if (SetFilePointerEx(file, static_cast<LONGLONG>(offset), nullptr, FILE_BEGIN)) {
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  }
  CloseHandle(file);
  return bytes;
}

std::uint64_t fileSize(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Prints the whole lines of UTF-16LE log text (all of it with `partialToo`) and returns
// the number of bytes they took.
std::size_t printLines(const std::string& bytes, std::ostream& out, bool partialToo) {
  const LogText text = decodeLogText(bytes, partialToo);
  out << text.utf8;
  return text.bytesUsed;
}

// The rotation's files in the order they were written: those after the current index
// first (the oldest), then the rest up to and including the current one.
std::vector<unsigned> filesOldestFirst(const LogTarget& target, unsigned current) {
  std::vector<unsigned> after;
  std::vector<unsigned> upTo;
  for (unsigned index = 0; index <= kMaxFileIndex; ++index)
    if (fileExists(target.logFile(index))) (index > current ? after : upTo).push_back(index);
  after.insert(after.end(), upTo.begin(), upTo.end());
  return after;
}

unsigned currentIndex(const LogTarget& target) {
  return ETWLogging::internal::ReadLastLogIndex(target.appIni());
}

}  // namespace

int runLogs(const std::vector<std::string>& args, CommandIo& io) {
  LogTarget target;
  bool follow = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (a == "--help" || a == "-h") {
      printHelp(io.out);
      return 0;
    }
    if (takeTargetOption(args, i, target, error)) {
      if (!error.empty()) {
        io.err << "nxmachine logs: " << error << "\n";
        return 1;
      }
    } else if (a == "--follow" || a == "-f") {
      follow = true;
    } else {
      io.err << "nxmachine logs: unexpected argument '" << a << "'\n";
      printHelp(io.err);
      return 1;
    }
  }
  if (follow) {
    followLogs(target, io.out, [] { return true; });
    return 0;
  }
  const auto files = filesOldestFirst(target, currentIndex(target));
  if (files.empty()) {
    io.err << "nxmachine logs: no log files in " << nx::text::toUtf8(target.folder()) << "\n";
    return 1;
  }
  for (unsigned index : files) {
    const std::string bytes = readFrom(target.logFile(index), kByteOrderMarkSize);
    printLines(bytes, io.out, true);
  }
  io.out.flush();
  return 0;
}

void followLogs(const LogTarget& target, std::ostream& out, const std::function<bool()>& keepGoing,
                unsigned pollMs) {
  // What has been printed: everything before `offset` in file `index`.
  unsigned index = currentIndex(target);
  for (unsigned older : filesOldestFirst(target, index)) {
    if (older == index) break;
    printLines(readFrom(target.logFile(older), kByteOrderMarkSize), out, true);
  }
  std::uint64_t offset = kByteOrderMarkSize;
  for (;;) {
    const std::u16string path = target.logFile(index);
    if (fileSize(path) < offset) offset = kByteOrderMarkSize;  // truncated: started again
    offset += printLines(readFrom(path, offset), out, false);
    const unsigned now = currentIndex(target);
    if (now != index) {
      // The logger moved on: the rest of the old file, then the new one from its start.
      offset += printLines(readFrom(path, offset), out, false);
      index = now;
      offset = kByteOrderMarkSize;
      continue;
    }
    out.flush();
    if (!keepGoing()) return;
    Sleep(pollMs);
  }
}

}  // namespace nx::tools
