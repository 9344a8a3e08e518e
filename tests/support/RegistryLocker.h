// A child process (nx_registry_locker) that holds a machine's registry database locked for
// as long as this object lives, as another program stuck inside a transaction would.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace nx::test {

class RegistryLocker {
 public:
  enum class Shuts {
    Writers,   // an exclusive transaction: reads of the write-ahead log still work
    Everyone,  // exclusive locking mode: reads fail too
  };

  // Starts the child and waits (at most 20 s) until it holds the lock. This process must
  // have no connection open when `Everyone` is asked for (nx::registry::resetConnection).
  RegistryLocker(const std::filesystem::path& database, Shuts who);
  ~RegistryLocker();
  RegistryLocker(const RegistryLocker&) = delete;
  RegistryLocker& operator=(const RegistryLocker&) = delete;

  bool holding() const { return holding_; }
  // Lets the lock go: the child rolls back and exits.
  void release();

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the child's standard input; closing it ends the child
  bool holding_ = false;
};

}  // namespace nx::test
