// Named events and mutexes, shared by every process of one machine.
//
// Each name is a file under <machine>/kernel/. Every process that has the name open keeps
// one descriptor on that file with a shared flock, so "the name exists" means "some live
// process holds such a lock", and a process that dies lets go of it with its descriptors.
// Creating and opening names happens under an exclusive flock on
// <machine>/kernel/namespace.lock, so a creator that gets an exclusive lock on the file
// knows that nobody has the name open and starts the object afresh in the file as it finds
// it. The files stay when the last handle closes and are reused by the next creator: they
// are never truncated or removed, so a run costs no block freeing (which on a disk with
// discard is synchronous work on every close), and each change of state rewrites only the
// bytes that changed, in one write.
//
// The object's state is a small header in the file. Changes of an event's state happen
// under an open-file-description lock on one byte; a mutex's owner holds such a lock on
// another byte for as long as it owns the mutex, so the owner's death frees the mutex and
// the next owner finds the "owned" mark still set: the mutex was abandoned.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "nxwin/host_errors.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"
#include "sync_objects.h"

namespace fs = std::filesystem;

namespace nx::kernel {

namespace {

constexpr char kMagic[4] = {'N', 'X', 'K', 'O'};
constexpr char kEventKind = 'E';
constexpr char kMutexKind = 'M';

// Header layout.
constexpr off_t kKindOffset = 4;
constexpr off_t kManualResetOffset = 5;
constexpr off_t kSignalledOffset = 6;
constexpr off_t kOwnedOffset = 7;
constexpr off_t kOwnerPidOffset = 8;
constexpr off_t kOwnerTidOffset = 12;
constexpr std::size_t kHeaderSize = 16;
// The owned mark, owner process and owner thread follow each other: one write sets them.
constexpr std::size_t kOwnershipSize = kHeaderSize - kOwnedOffset;
static_assert(kOwnerPidOffset == kOwnedOffset + 1 && kOwnerTidOffset == kOwnerPidOffset + 4);
// Bytes locked with open-file-description locks (past the header; locks need no data).
constexpr off_t kStateLockByte = 64;
constexpr off_t kOwnershipLockByte = 65;

constexpr std::size_t kMaxReadableFileName = 200;

// A file name that stands for the object name alone: letters, digits, '-' and '_' are
// kept, every other UTF-8 byte becomes %XX, so no name can reach outside the folder.
// Very long names keep a readable start and end in a 64-bit FNV-1a hash of the whole.
std::string fileNameFor(std::u16string_view name) {
  const std::string utf8 = nx::text::toUtf8(name);
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0xF]);
    }
  }
  if (encoded.size() > kMaxReadableFileName) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : utf8) hash = (hash ^ c) * 0x100000001b3ull;
    std::string tail = "~";
    for (int shift = 60; shift >= 0; shift -= 4) tail.push_back(kHex[(hash >> shift) & 0xF]);
    encoded = encoded.substr(0, kMaxReadableFileName - tail.size()) + tail;
  }
  return encoded + ".obj";
}

bool lockByte(int fd, off_t byte, bool wait) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void unlockByte(int fd, off_t byte) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

bool flockRetrying(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Exclusive hold on the machine's namespace of names for one scope.
class NamespaceLock {
 public:
  explicit NamespaceLock(const fs::path& dir) {
    fd_ = ::open((dir / "namespace.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0 && !flockRetrying(fd_, LOCK_EX)) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) error_ = nx::host::win32FromErrno(errno, dir / "namespace.lock");
  }
  ~NamespaceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }
  NamespaceLock(const NamespaceLock&) = delete;
  NamespaceLock& operator=(const NamespaceLock&) = delete;

  bool held() const { return fd_ >= 0; }
  DWORD error() const { return error_; }

 private:
  int fd_ = -1;
  DWORD error_ = ERROR_SUCCESS;
};

// This process's open names: one object per name, shared by all its handles. An entry
// whose object is being destroyed stays until its file has been dealt with; a creator
// that meets such an entry waits for it to go.
struct OpenNames {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Waitable>> objects;
};

OpenNames& openNames() {
  static auto* names = new OpenNames;  // used by handles closed during static destruction
  return *names;
}

// The descriptor that keeps a name alive for this process, with the shared flock on it.
class NameFile {
 public:
  NameFile(int fd, std::string key) : fd_(fd), key_(std::move(key)) {}

  // The last handle of this process is gone: forget the name here and let go of the
  // file, which lets go of its locks. The file stays for the next creator of the name.
  ~NameFile() {
    auto& names = openNames();
    std::lock_guard<std::mutex> lock(names.mutex);
    if (auto it = names.objects.find(key_); it != names.objects.end() && it->second.expired())
      names.objects.erase(it);
    ::close(fd_);
  }
  NameFile(const NameFile&) = delete;
  NameFile& operator=(const NameFile&) = delete;

  int fd() const { return fd_; }

  std::uint8_t readByte(off_t offset) const {
    std::uint8_t value = 0;
    if (::pread(fd_, &value, 1, offset) != 1) return 0;
    return value;
  }
  void writeByte(off_t offset, std::uint8_t value) const { writeBytes(offset, &value, 1); }
  // The owned mark with the owner's process and thread (all zero: not owned).
  void writeOwnership(bool owned, std::uint32_t pid, std::uint32_t tid) const {
    unsigned char bytes[kOwnershipSize] = {};
    bytes[0] = owned ? 1 : 0;
    std::memcpy(bytes + (kOwnerPidOffset - kOwnedOffset), &pid, sizeof pid);
    std::memcpy(bytes + (kOwnerTidOffset - kOwnedOffset), &tid, sizeof tid);
    writeBytes(kOwnedOffset, bytes, sizeof bytes);
  }
  void writeBytes(off_t offset, const void* data, std::size_t size) const {
    // The header lives in the page cache shared by all processes; a short write of a
    // few bytes at a fixed place does not happen on a local file.
    [[maybe_unused]] const auto written = ::pwrite(fd_, data, size, offset);
  }

 private:
  int fd_;
  std::string key_;
};

class SharedEvent final : public EventObject {
 public:
  explicit SharedEvent(std::unique_ptr<NameFile> file) : file_(std::move(file)) {
    manualReset_ = file_->readByte(kManualResetOffset) != 0;
  }

  void set() override { store(1); }
  void reset() override { store(0); }

  // Other processes cannot wake us, so the wait looks at the state every few ms.
  DWORD wait(DWORD milliseconds) override {
    const auto deadline = deadlineAfter(milliseconds);
    unsigned round = 0;
    for (;;) {
      {
        std::lock_guard<std::mutex> threads(threads_);
        if (!lockByte(file_->fd(), kStateLockByte, true)) return WAIT_FAILED;
        const bool signalled = file_->readByte(kSignalledOffset) != 0;
        if (signalled && !manualReset_) file_->writeByte(kSignalledOffset, 0);
        unlockByte(file_->fd(), kStateLockByte);
        if (signalled) return WAIT_OBJECT_0;
      }
      if (passed(deadline)) return WAIT_TIMEOUT;
      pollPause(round, deadline);
    }
  }

 private:
  void store(std::uint8_t signalled) {
    // The file lock does not keep this process's own threads apart: they share the
    // descriptor. The in-process mutex does.
    std::lock_guard<std::mutex> threads(threads_);
    if (!lockByte(file_->fd(), kStateLockByte, true)) return;
    file_->writeByte(kSignalledOffset, signalled);
    unlockByte(file_->fd(), kStateLockByte);
  }

  std::unique_ptr<NameFile> file_;
  std::mutex threads_;
  bool manualReset_ = false;
};

class SharedMutex final : public MutexObject {
 public:
  explicit SharedMutex(std::unique_ptr<NameFile> file) : file_(std::move(file)) {}

  DWORD wait(DWORD milliseconds) override {
    const auto deadline = deadlineAfter(milliseconds);
    switch (ownership_.claim(deadline)) {
      case ThreadOwnership::Claim::Reentered:
        return WAIT_OBJECT_0;
      case ThreadOwnership::Claim::TimedOut:
        return WAIT_TIMEOUT;
      case ThreadOwnership::Claim::Claimed:
        break;
    }
    unsigned round = 0;
    while (!lockByte(file_->fd(), kOwnershipLockByte, false)) {
      if ((errno != EAGAIN && errno != EACCES) || passed(deadline)) {
        const DWORD result = passed(deadline) ? WAIT_TIMEOUT : WAIT_FAILED;
        ownership_.abandonClaim();
        return result;
      }
      pollPause(round, deadline);
    }
    // A set mark with the lock free means the previous owner went away without
    // releasing: its process died (or closed its last handle while owning).
    const bool abandoned = file_->readByte(kOwnedOffset) != 0;
    file_->writeOwnership(true, GetCurrentProcessId(), GetCurrentThreadId());
    ownership_.confirm();
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  bool release() override {
    bool last = false;
    if (!ownership_.release(last)) return false;
    if (last) {
      file_->writeOwnership(false, 0, 0);
      unlockByte(file_->fd(), kOwnershipLockByte);
      ownership_.finishRelease();
    }
    return true;
  }

 private:
  std::unique_ptr<NameFile> file_;
  ThreadOwnership ownership_;
};

// What a fresh object's header says.
struct FreshState {
  char kind;
  bool manualReset;
  bool signalled;
  bool initialOwner;
};

std::shared_ptr<Waitable> findOpen(OpenNames& names, const std::string& key, bool& pending) {
  pending = false;
  const auto it = names.objects.find(key);
  if (it == names.objects.end()) return nullptr;
  auto object = it->second.lock();
  pending = !object;
  return object;
}

char kindOf(const Waitable& object) {
  return dynamic_cast<const EventObject*>(&object) ? kEventKind : kMutexKind;
}

// Strips the session prefixes, which all lead to the one namespace of the machine.
// Returns false for names that Windows would not accept.
bool objectName(std::u16string_view name, std::u16string_view& bare, DWORD& error) {
  if (name.size() > static_cast<std::size_t>(MAX_PATH)) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  for (std::u16string_view prefix : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")}) {
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  // A further backslash would name a folder of the object namespace, which this
  // machine does not have.
  if (name.find(u'\\') != std::u16string_view::npos) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  bare = name;
  return true;
}

NamedOpen openNamed(std::u16string_view name, const FreshState& fresh) {
  NamedOpen result;
  std::u16string_view bare;
  if (!objectName(name, bare, result.error)) return result;

  const fs::path dir = nx::machine::root() / "kernel";
  const fs::path path = dir / fileNameFor(bare);
  const std::string key = path.string();

  std::shared_ptr<Waitable> existing;  // released after the table lock, never under it
  auto& names = openNames();
  std::unique_lock<std::mutex> lock(names.mutex);
  for (bool pending = true; pending;) {
    existing = findOpen(names, key, pending);
    if (pending) {  // its last handle is closing right now: let the close finish
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
  }
  if (existing) {
    if (kindOf(*existing) != fresh.kind) {
      result.error = ERROR_INVALID_HANDLE;
      return result;
    }
    result.object = existing;
    result.existed = true;
    return result;
  }

  std::error_code ec;
  fs::create_directories(dir, ec);
  NamespaceLock ns(dir);
  if (!ns.held()) {
    result.error = ns.error();
    return result;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    result.error = nx::host::win32FromErrno(errno, path);
    return result;
  }
  // Until the object is built, a failure only closes the descriptor.
  const auto fail = [&](DWORD error) {
    ::close(fd);
    result.error = error;
    return result;
  };
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody has the name open: whatever the file holds is left from an earlier holder.
    // The fresh header is written only where it differs, which a name created run after
    // run the same way never does.
    char header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    header[kKindOffset] = fresh.kind;
    header[kManualResetOffset] = fresh.manualReset ? 1 : 0;
    header[kSignalledOffset] = fresh.signalled ? 1 : 0;
    char found[kHeaderSize] = {};
    const bool same = ::pread(fd, found, kHeaderSize, 0) == static_cast<ssize_t>(kHeaderSize) &&
                      std::memcmp(found, header, kHeaderSize) == 0;
    if (!same && ::pwrite(fd, header, kHeaderSize, 0) != static_cast<ssize_t>(kHeaderSize))
      return fail(nx::host::win32FromErrno(errno));
  } else {
    result.existed = true;
    char header[kHeaderSize] = {};
    const bool valid = ::pread(fd, header, kHeaderSize, 0) == static_cast<ssize_t>(kHeaderSize) &&
                       std::memcmp(header, kMagic, sizeof kMagic) == 0;
    if (!valid || header[kKindOffset] != fresh.kind)
      return fail(ERROR_INVALID_HANDLE);  // the name belongs to another kind of object
  }
  if (!flockRetrying(fd, LOCK_SH)) return fail(nx::host::win32FromErrno(errno));

  auto file = std::make_unique<NameFile>(fd, key);
  if (fresh.kind == kEventKind) {
    result.object = std::make_shared<SharedEvent>(std::move(file));
  } else {
    result.object = std::make_shared<SharedMutex>(std::move(file));
    // Taken before the namespace lock is let go, so no other process can get in first.
    // An existing mutex keeps its owner: the request is ignored, as on Windows.
    if (fresh.initialOwner && !result.existed) result.object->wait(0);
  }
  names.objects[key] = result.object;
  return result;
}

}  // namespace

NamedOpen openNamedEvent(std::u16string_view name, bool manualReset, bool initialState) {
  return openNamed(name, FreshState{kEventKind, manualReset, initialState, false});
}

NamedOpen openNamedMutex(std::u16string_view name, bool initialOwner) {
  return openNamed(name, FreshState{kMutexKind, false, false, initialOwner});
}

}  // namespace nx::kernel
