#include "registry_state.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unordered_map>

#include "busy_budget.h"
#include "change_notifier.h"
#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/security.h"

namespace nx::registry::detail {

namespace {

// Handle values of our own table: multiples of four from 0x10000, far below the
// predefined roots at 0x80000000.
constexpr std::uintptr_t kFirstHandle = 0x10000;
constexpr std::int64_t kClassesRootId = 5;  // HKLM\SOFTWARE\Classes, see database.cpp

struct State {
  std::filesystem::path root;
  std::unique_ptr<Database> db;
  std::unique_ptr<ChangeNotifier> notifier;
  KeyIdCache keyIds;  // of `db`
  std::unordered_map<std::uintptr_t, OpenKey> handles;
  std::uintptr_t nextHandle = kFirstHandle;
  int pins = 0;  // MachinePin instances alive
  int depth = 0;  // Session instances alive (on the thread that holds the lock)
  pid_t opener = 0;  // the process that opened the connection (not a forked child)
  // Set when the process exits: a call made after that (an exit-time routine of another
  // piece) closes the connection it opened again, so that none is left open.
  bool closeAfterEachCall = false;
  // The predefined roots as keys, built once.
  OpenKey machine, currentUser, users, classes;
};

OpenKey rootKey(std::int64_t id, std::initializer_list<std::u16string_view> names) {
  OpenKey key;
  key.id = id;
  KeyLocation where;
  for (auto n : names) where.path.components.push_back(makeComponent(n));
  where.upper = where.path.upperPath();
  key.location = std::make_shared<const KeyLocation>(std::move(where));
  key.access = KEY_ALL_ACCESS;
  key.predefined = true;
  return key;
}

void closeAtExit();

State& state() {
  // Never destroyed: handles may be closed from other static destructors.
  static State* s = [] {
    std::atexit(&closeAtExit);
    auto* st = new State;
    st->machine = rootKey(kMachineRootId, {u"HKEY_LOCAL_MACHINE"});
    st->currentUser = rootKey(kCurrentUserRootId, {u"HKEY_CURRENT_USER"});
    st->users = rootKey(kUsersRootId, {u"HKEY_USERS"});
    st->classes = rootKey(kClassesRootId, {u"HKEY_LOCAL_MACHINE", u"SOFTWARE", u"Classes"});
    return st;
  }();
  return *s;
}

void dropConnection(State& s) {
  s.notifier.reset();  // stops its poller first: it reads through its own connection
  s.db.reset();
  s.keyIds.clear();
  s.root.clear();
}

// A connection inherited through fork() belongs to the parent, whose poller thread does
// not exist here: the child leaves it alone.
bool mayClose(const State& s) { return s.db && s.opener == ::getpid() && s.pins == 0; }

// Closing the last connection checkpoints the write-ahead log into the database file and
// removes the log, so a machine is left as one file after every normal exit.
void closeAtExit() {
  // A registry call still running on another thread gets a moment to finish; the exit
  // never hangs on one that does not.
  std::unique_lock<std::recursive_mutex> lock(registryMutex(), std::defer_lock);
  for (int attempt = 0; attempt < 200 && !lock.try_lock(); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!lock.owns_lock()) return;
  State& s = state();
  s.closeAfterEachCall = true;
  if (s.depth == 0 && mayClose(s)) dropConnection(s);
}

}  // namespace

std::recursive_mutex& registryMutex() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

Session::Session() : lock_(registryMutex()) {
  State& s = state();
  const auto root = nx::machine::root();
  if (s.db && s.root.native() != root.native() && s.pins == 0) dropConnection(s);
  if (!s.db) {
    auto db = std::make_unique<Database>();
    status_ = db->open(nx::machine::registryPath(root));
    if (status_ == ERROR_SUCCESS) {
      s.db = std::move(db);
      s.root = root;
      s.opener = ::getpid();
      s.notifier = std::make_unique<ChangeNotifier>(nx::machine::registryPath(root));
    }
  }
  if (status_ == ERROR_SUCCESS) {
    db_ = s.db.get();
    notifier_ = s.notifier.get();
    keyIds_ = &s.keyIds;
  }
  ++s.depth;  // last: only a finished constructor has a destructor to take it back
}

Session::~Session() {
  State& s = state();
  if (--s.depth == 0 && s.closeAfterEachCall && mayClose(s)) dropConnection(s);
}

const OpenKey* Session::key(HKEY handle) {
  State& s = state();
  if (handle == HKEY_LOCAL_MACHINE) return &s.machine;
  if (handle == HKEY_CURRENT_USER) return &s.currentUser;
  if (handle == HKEY_USERS) return &s.users;
  if (handle == HKEY_CLASSES_ROOT) return &s.classes;
  const auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == s.handles.end() ? nullptr : &it->second;
}

HKEY Session::addHandle(OpenKey key) {
  State& s = state();
  const std::uintptr_t value = s.nextHandle;
  s.nextHandle += 4;
  s.handles.emplace(value, std::move(key));
  return reinterpret_cast<HKEY>(value);
}

bool Session::removeHandle(HKEY handle) {
  return state().handles.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

MachinePin::MachinePin() { ++state().pins; }
MachinePin::~MachinePin() { --state().pins; }

REGSAM grantedAccess(REGSAM sam) {
  REGSAM out = sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | GENERIC_ALL | GENERIC_READ |
                       GENERIC_WRITE | GENERIC_EXECUTE | MAXIMUM_ALLOWED);
  if (sam & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= KEY_ALL_ACCESS;
  if (sam & GENERIC_READ) out |= KEY_READ;
  if (sam & GENERIC_WRITE) out |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
  return out;
}

}  // namespace nx::registry::detail

namespace nx::registry {

void resetConnection() {
  std::lock_guard<std::recursive_mutex> lock(detail::registryMutex());
  detail::refillLockWaitBudget();
  if (detail::state().pins != 0) return;  // an open transaction still needs it
  detail::dropConnection(detail::state());
}

}  // namespace nx::registry
