/*
 * Launches the nxconfigsvc tool as a child process whose standard output and standard error share
 * one pipe, then reads that pipe line by line until the tool reports its port. The constructor and
 * requestLines use the same line reader. That reader keeps any unfinished line in pending_ between
 * calls, so output read past the listening line is still there for later request lines. The
 * destructor stops the child with SIGTERM and reaps it before closing the pipe.
 */
#include "ConfigServiceProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "TempMachine.h"

extern char** environ;

namespace nx::test {

ConfigServiceProcess::ConfigServiceProcess(const std::filesystem::path& stateFolder,
                                           const std::vector<std::string>& args,
                                           std::chrono::milliseconds startLimit) {
  const std::string program = (binaryDir() / "tools" / "nxconfigsvc").string();
  // Port 0 lets the system pick a free port; the real port is learned from the tool's output
  // below.
  std::vector<std::string> all{program, "--listen", "127.0.0.1:0", "--state", stateFolder.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, so `all` must stay alive until posix_spawn returns; the
  // trailing null ends the list.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  output_ = pipeEnds[0];
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + startLimit;
  std::string line;
  std::string seen;
  while (readLine(line, deadline)) {
    seen += line + "\n";
    static const std::string kCa = "nxconfigsvc: CA certificate: ";
    static const std::string kListening = "nxconfigsvc: listening on https://127.0.0.1:";
    // Only a CA line printed before the listening line is seen here, because the loop returns at
    // the listening line.
    if (line.rfind(kCa, 0) == 0) caCertificate_ = line.substr(kCa.size());
    if (line.rfind(kListening, 0) == 0) {
      port_ = std::stoi(line.substr(kListening.size()));
      return;
    }
  }
  // The message carries everything the tool printed so far, so a failed start shows the tool's own
  // output.
  throw std::runtime_error("nxconfigsvc did not start:\n" + seen);
}

ConfigServiceProcess::~ConfigServiceProcess() {
  // Only a child that was started is signalled; waitpid blocks until it has exited.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (output_ >= 0) ::close(output_);
}

bool ConfigServiceProcess::readLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return true;
    }
    // The time left is recomputed on each pass, so several partial reads together still keep to
    // one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd descriptor{output_, POLLIN, 0};
    if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    // Zero means end of file, which happens when the child has closed its output; no further lines
    // can come after that.
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::vector<std::string> ConfigServiceProcess::requestLines(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  while (lines_.size() < count && readLine(line, deadline)) lines_.push_back(line);
  return lines_;
}

}  // namespace nx::test
