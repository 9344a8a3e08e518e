// root() and profile() are asked for on every registry call and every code-page
// conversion, so their answers are kept per process instead of being rebuilt from the
// environment and the disk each time.
//
// When the answer is read again:
// - the environment variables that choose the machine are compared on every call (a few
//   string compares), so a test that points NX_MACHINE elsewhere is seen at once;
// - writeProfile in this process bumps a generation, so a record rewritten through the
//   layer is seen at once by every thread;
// - a record rewritten by another process is seen by looking at the file (one stat) at
//   most once per recheck interval, one second unless set otherwise. Windows fixes these
//   answers at boot, so no program expects them to move under it; the interval bounds what
//   a long-running process pays for noticing a machine remade beside it.
//
// Each thread holds the snapshot it last answered from, so that the reference profile()
// returns stays valid until that thread calls profile() again, whatever other threads do.
#include "machine_snapshot.h"

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "nxwin/machine.h"

namespace fs = std::filesystem;

namespace nx::machine {

namespace {

// Which environment variable chose the machine, and its value.
struct Selector {
  enum class Source { Machine, DataHome, Home } source = Source::Home;
  const char* value = "";

  static Selector current() {
    if (const char* m = std::getenv("NX_MACHINE"); m && *m) return {Source::Machine, m};
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return {Source::DataHome, x};
    const char* home = std::getenv("HOME");
    return {Source::Home, home && *home ? home : "/tmp"};
  }

  fs::path root() const {
    switch (source) {
      case Source::Machine: return fs::path(value);
      case Source::DataHome: return fs::path(value) / "nxocrollback" / "machine";
      case Source::Home: break;
    }
    return fs::path(value) / ".local" / "share" / "nxocrollback" / "machine";
  }
};

// What identifies one version of the profile record: a rewrite renames a new file into
// place, so its inode changes even when the time stamp and size do not. -1: no record.
std::int64_t recordStamp(const fs::path& root) {
  struct stat st {};
  if (::stat(profilePath(root).c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec +
         st.st_size + (static_cast<std::int64_t>(st.st_ino) << 20);
}

struct Snapshot {
  Selector::Source source;
  std::string selectorValue;
  fs::path root;
  std::int64_t stamp = -1;
  std::uint64_t generation = 0;
  OsProfile profile;

  bool chosenBy(const Selector& s) const {
    return s.source == source && std::strcmp(s.value, selectorValue.c_str()) == 0;
  }
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

std::int64_t coarseNowNs() {
  // The coarse clock is read without a system call; its few milliseconds of resolution
  // are plenty for an interval of a second.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Shared {
  std::mutex mutex;
  SnapshotPtr current;                         // guarded by mutex
  std::atomic<std::uint64_t> generation{1};    // bumped when a record is known to change
  std::atomic<std::int64_t> nextRecheckNs{0};  // when the record is next looked at
  std::atomic<std::int64_t> intervalNs{1000000000};
};

Shared& shared() {
  // Never destroyed: other static destructors may still convert text.
  static Shared* s = new Shared;
  return *s;
}

// The snapshot for the machine the environment names now, with a record no older than
// the recheck interval. Takes the lock; the callers' fast paths do not.
SnapshotPtr refresh(const Selector& selector, bool recheckRecord) {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::uint64_t generation = s.generation.load(std::memory_order_acquire);
  SnapshotPtr snap = s.current;
  if (snap && snap->chosenBy(selector) && snap->generation == generation) {
    if (!recheckRecord) return snap;
    const std::int64_t now = coarseNowNs();
    if (now < s.nextRecheckNs.load(std::memory_order_relaxed)) return snap;
    s.nextRecheckNs.store(now + s.intervalNs.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
    if (recordStamp(snap->root) == snap->stamp) return snap;
  }
  auto fresh = std::make_shared<Snapshot>();
  fresh->source = selector.source;
  fresh->selectorValue = selector.value;
  fresh->root = selector.root();
  // The generation is taken before the record is read: a rewrite that lands meanwhile
  // bumps it again and the next call reads once more.
  fresh->generation = generation;
  fresh->stamp = recordStamp(fresh->root);
  fresh->profile = readProfile(fresh->root);
  s.nextRecheckNs.store(coarseNowNs() + s.intervalNs.load(std::memory_order_relaxed),
                        std::memory_order_relaxed);
  s.current = fresh;
  return fresh;
}

bool recheckDue() {
  return coarseNowNs() >= shared().nextRecheckNs.load(std::memory_order_relaxed);
}

}  // namespace

fs::path root() {
  // Kept apart from profile()'s snapshot so that asking for the root never ends the life
  // of a profile reference this thread still holds.
  static thread_local SnapshotPtr mine;
  const Selector selector = Selector::current();
  if (!mine || !mine->chosenBy(selector)) mine = refresh(selector, false);
  return mine->root;
}

const OsProfile& profile() {
  static thread_local SnapshotPtr mine;
  const Selector selector = Selector::current();
  if (!mine || !mine->chosenBy(selector) ||
      mine->generation != shared().generation.load(std::memory_order_acquire) || recheckDue())
    mine = refresh(selector, true);
  return mine->profile;
}

void setProfileRecheckInterval(std::chrono::milliseconds interval) {
  Shared& s = shared();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count();
  s.intervalNs.store(ns < 0 ? 0 : ns, std::memory_order_relaxed);
  s.nextRecheckNs.store(0, std::memory_order_relaxed);
}

namespace detail {

void profileRewritten() { shared().generation.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace detail

}  // namespace nx::machine
