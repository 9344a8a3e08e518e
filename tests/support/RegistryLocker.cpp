/*
 * Spawns nx_registry_locker with its standard input and output on two pipes, reads one line from
 * its output to learn whether it took the lock, and keeps only the write end of its input. Closing
 * that write end tells the child to finish, and release then waits for it to exit. If the pipes
 * cannot be made or the spawn fails, holding() stays false.
 */
#include "RegistryLocker.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TempMachine.h"

extern char** environ;

namespace nx::test {

RegistryLocker::RegistryLocker(const std::filesystem::path& database, Shuts who) {
  int in[2], out[2];
  // On this early return pid_ and input_ stay -1, so release does nothing.
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string program = (binaryDir() / "tests" / "nx_registry_locker").string();
  const std::string file = database.string();
  std::string mode = who == Shuts::Everyone ? "everyone" : "writers";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()),
                  mode.data(), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  // input_ is already set here, so after a failed spawn release still closes it.
  if (spawned != 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  // The child's first line says whether it holds the lock.
  std::string line;
  pollfd reader{out[0], POLLIN, 0};
  // Each poll waits up to 20 s; the loop ends on a newline, a timeout or end of file.
  while (line.find('\n') == std::string::npos && poll(&reader, 1, 20000) == 1) {
    char buffer[32];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // Only the exact text "locked\n" counts; any extra bytes read with it make this false.
  holding_ = line == "locked\n";
}

RegistryLocker::~RegistryLocker() { release(); }

void RegistryLocker::release() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  // waitpid blocks until the child exits, which follows its input being closed above.
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  holding_ = false;
}

}  // namespace nx::test
