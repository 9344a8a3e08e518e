// CreateProcessW over posix_spawn: finds the program's file on the machine the way Windows
// looks for it, splits the arguments by Windows' rules and starts the host file directly.
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "nxwin/errors.h"
#include "nxwin/host_errors.h"
#include "nxwin/machine.h"
#include "nxwin/process.h"
#include "nxwin/text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Where a program name led: its host file, or the Win32 error that the search ended on.
struct Located {
  std::optional<fs::path> file;
  DWORD error = ERROR_FILE_NOT_FOUND;
};

bool hasFolder(std::u16string_view name) {
  return name.find_first_of(u"\\/") != std::u16string_view::npos ||
         (name.size() >= 2 && name[1] == u':');
}

bool hasExtension(std::u16string_view name) {
  const std::size_t slash = name.find_last_of(u"\\/");
  const std::u16string_view file = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
  return file.find(u'.') != std::u16string_view::npos;
}

std::u16string currentDirectoryPath() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return ec ? std::u16string() : nx::machine::windowsPath(cwd);
}

// An ELF image is what this host runs; anything else is not a program here, whatever its
// name (a script would hand the arguments to an interpreter the caller never chose).
bool isHostProgram(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 4> magic{};
  if (!in.read(magic.data(), magic.size())) return false;
  return magic == std::array<char, 4>{'\x7f', 'E', 'L', 'F'};
}

// One Windows path, exactly as named: a file ends the search (runnable or not), anything
// else gives the error it would give.
Located probe(std::u16string_view windowsPath) {
  const auto host = nx::machine::hostPath(windowsPath);
  if (!host) return {std::nullopt, ERROR_PATH_NOT_FOUND};
  std::error_code ec;
  const fs::file_status status = fs::status(*host, ec);
  if (fs::is_regular_file(status)) return {*host, ERROR_SUCCESS};
  if (fs::is_directory(status)) return {std::nullopt, ERROR_ACCESS_DENIED};
  return {std::nullopt, fs::is_directory(host->parent_path(), ec) ? ERROR_FILE_NOT_FOUND
                                                                  : ERROR_PATH_NOT_FOUND};
}

// A full path: with ".exe" appended when the name has no extension, then as given.
Located probeWithExtension(const std::u16string& fullPath) {
  Located last{std::nullopt, ERROR_FILE_NOT_FOUND};
  if (!hasExtension(fullPath)) {
    last = probe(fullPath + u".exe");
    if (last.file) return last;
  }
  Located plain = probe(fullPath);
  if (plain.file || hasExtension(fullPath)) return plain;
  // Report the error of the Windows form of the name.
  return plain.error == ERROR_ACCESS_DENIED ? plain : last;
}

Located locate(const std::u16string& name, bool appendExtension) {
  if (name.empty()) return {std::nullopt, ERROR_PATH_NOT_FOUND};
  const auto probeOne = [&](const std::u16string& full) {
    return appendExtension ? probeWithExtension(full) : probe(full);
  };
  if (name.size() >= 2 && name[1] == u':') return probeOne(name);
  if (hasFolder(name)) return probeOne(currentDirectoryPath() + u"\\" + name);
  Located last{std::nullopt, ERROR_FILE_NOT_FOUND};
  for (const std::u16string& folder :
       {currentDirectoryPath(), std::u16string(u"C:\\Windows\\System32"), std::u16string(u"C:\\Windows")}) {
    if (folder.empty()) continue;
    Located found = probeOne(folder + u"\\" + name);
    if (found.file) return found;
    if (found.error != ERROR_PATH_NOT_FOUND) last = found;
  }
  return last;
}

struct Program {
  Located located;
  std::u16string_view tail;  // the arguments' part of the command line
};

// The program named by a command line without an application name: the quoted token, or
// the unquoted text tried at each blank in turn until a file is found.
Program findProgram(std::u16string_view commandLine) {
  const nx::process::ProgramToken token = nx::process::splitProgramToken(commandLine);
  if (token.quoted) return {locate(token.program, true), token.rest};
  std::size_t start = 0;
  while (start < commandLine.size() && (commandLine[start] == u' ' || commandLine[start] == u'\t'))
    ++start;
  const std::u16string_view text = commandLine.substr(start);
  std::size_t from = 0;
  for (;;) {
    const std::size_t blank = text.find_first_of(u" \t", from);
    const std::size_t stop = blank == std::u16string_view::npos ? text.size() : blank;
    Program candidate{locate(std::u16string(text.substr(0, stop)), true), text.substr(stop)};
    if (candidate.located.file || blank == std::u16string_view::npos) return candidate;
    from = blank + 1;
  }
}

DWORD checkRunnable(const fs::path& file) {
  if (!isHostProgram(file)) return ERROR_BAD_EXE_FORMAT;
  if (::access(file.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

DWORD spawnErrorToWin32(int error, const fs::path& file) {
  switch (error) {
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    default:
      return nx::host::win32FromErrno(error, file);
  }
}

// Starts `file` with `arguments` (its own name first); the host process id, or the
// Win32 error.
DWORD spawn(const fs::path& file, const std::vector<std::u16string>& arguments,
            const std::optional<fs::path>& directory, pid_t& pid) {
  std::vector<std::string> texts;
  texts.push_back(file.string());
  for (const auto& a : arguments) texts.push_back(nx::text::toUtf8(a));
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  // Nothing of this process but the standard streams reaches the child.
  int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (rc == 0 && directory) rc = posix_spawn_file_actions_addchdir_np(&actions, directory->c_str());
  if (rc == 0) rc = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? ERROR_SUCCESS : spawnErrorToWin32(rc, file);
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  if (processInformation == nullptr || startupInfo == nullptr ||
      (applicationName == nullptr && commandLine == nullptr) || environment != nullptr ||
      (creationFlags & CREATE_SUSPENDED) != 0)
    return fail(ERROR_INVALID_PARAMETER);

  const std::u16string_view line =
      commandLine ? std::u16string_view(commandLine, nx::text::length(commandLine)) : std::u16string_view();
  Program program;
  if (applicationName != nullptr) {
    program.located = locate(std::u16string(applicationName, nx::text::length(applicationName)), false);
    program.tail = nx::process::splitProgramToken(line).rest;
  } else {
    program = findProgram(line);
  }
  if (!program.located.file) return fail(program.located.error);
  const fs::path& file = *program.located.file;
  if (const DWORD error = checkRunnable(file); error != ERROR_SUCCESS) return fail(error);

  std::optional<fs::path> directory;
  if (currentDirectory != nullptr) {
    directory = nx::machine::hostPath(std::u16string_view(currentDirectory, nx::text::length(currentDirectory)));
    std::error_code ec;
    if (!directory || !fs::is_directory(*directory, ec)) return fail(ERROR_DIRECTORY);
  }

  pid_t pid = 0;
  if (const DWORD error = spawn(file, nx::process::splitArguments(program.tail), directory, pid);
      error != ERROR_SUCCESS)
    return fail(error);

  const nx::kernel::ProcessHandles handles = nx::kernel::insertProcessHandles(pid);
  processInformation->hProcess = handles.process;
  processInformation->hThread = handles.thread;
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (exitCode == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (!nx::kernel::processExitCode(process, exitCode)) return fail(ERROR_INVALID_HANDLE);
  return TRUE;
}
