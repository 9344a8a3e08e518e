// Provider registrations of this process and the watcher that tells them of enable and
// disable requests. The watcher is one thread for every registration: it sleeps on an
// inotify descriptor over the traces folders (and a wake-up descriptor), so a run that no
// session enables costs nothing but a blocked thread; it ends when the last provider
// unregisters, and it never keeps the process alive.
//
// A classic provider follows one session: when several enable it, the latest enable wins
// and the one before it sees a disable request first.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "nxwin/errors.h"
#include "nxwin/machine.h"
#include "nxwin/sync.h"
#include "session_sinks.h"
#include "session_store.h"

namespace fs = std::filesystem;

namespace nx::etw {

namespace {

// What a registration is enabled by: the session, its enable sequence and settings.
struct ActiveEnable {
  std::string session;
  std::uint64_t sequence = 0;
  UCHAR level = 0;
  ULONG flags = 0;
  bool operator==(const ActiveEnable&) const = default;
};

struct Registration {
  TRACEHANDLE handle = 0;
  WMIDPREQUEST callback = nullptr;
  PVOID context = nullptr;
  GUID control{};
  fs::path folder;
  std::optional<ActiveEnable> active;
  TRACEHANDLE sessionHandle = 0;
};

struct Watcher {
  // Lifecycle of the thread: starting and joining it happen under this lock.
  std::mutex lifecycle;
  // Registrations and their delivery; recursive because a callback may query or even
  // unregister from within a delivery.
  std::recursive_mutex mutex;
  std::vector<std::unique_ptr<Registration>> registrations;
  std::map<fs::path, int> watches;
  std::thread thread;
  std::atomic<bool> running{false};
  int inotifyFd = -1;
  int wakeFd = -1;
  std::atomic<TRACEHANDLE> nextHandle{0x51000};
  std::atomic<int> pollMs{2000};
};

Watcher& watcher() {
  static auto* w = new Watcher;  // lives until the process ends, with its thread
  return *w;
}

std::optional<ActiveEnable> desiredEnable(const GUID& control, const std::vector<SessionInfo>& sessions) {
  std::optional<ActiveEnable> best;
  for (const auto& s : sessions)
    for (const auto& p : s.providers)
      if (p.provider == control && (!best || p.sequence > best->sequence))
        best = ActiveEnable{s.name, p.sequence, p.level, p.flags};
  return best;
}

void deliver(Registration& r, WMIDPREQUESTCODE code, TRACEHANDLE session) {
  WNODE_HEADER node{};
  node.BufferSize = sizeof node;
  node.HistoricalContext = session;
  node.Guid = r.control;
  node.Flags = WNODE_FLAG_TRACED_GUID;
  ULONG size = sizeof node;
  r.callback(code, r.context, &size, &node);
}

// Brings one registration in line with the sessions of its folder. Runs under the mutex.
void reconcile(Registration& r, const std::vector<SessionInfo>& sessions) {
  const auto wanted = desiredEnable(r.control, sessions);
  if (wanted == r.active) return;
  if (r.active) {
    const TRACEHANDLE old = r.sessionHandle;
    r.active.reset();
    r.sessionHandle = 0;
    deliver(r, WMI_DISABLE_EVENTS, old);
    sinks::close(old);
  }
  if (!wanted) return;
  const auto session = std::find_if(sessions.begin(), sessions.end(),
                                    [&](const SessionInfo& s) { return s.name == wanted->session; });
  const TRACEHANDLE handle = sinks::open(*session, wanted->level, wanted->flags);
  // A session whose log file is gone is remembered as seen, so that it is not retried on
  // every look; a later change of the session tries again.
  r.active = wanted;
  if (handle == 0) return;
  r.sessionHandle = handle;
  deliver(r, WMI_ENABLE_EVENTS, handle);
}

void watchFolder(Watcher& w, const fs::path& folder) {
  if (w.inotifyFd < 0 || w.watches.count(folder)) return;
  const int wd = ::inotify_add_watch(w.inotifyFd, folder.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE);
  if (wd >= 0) w.watches.emplace(folder, wd);
}

void reconcileAll(Watcher& w) {
  std::lock_guard lock(w.mutex);
  std::map<fs::path, std::vector<SessionInfo>> byFolder;
  // Index-based: a callback may unregister, which changes the list.
  for (std::size_t i = 0; i < w.registrations.size(); ++i) {
    Registration* r = w.registrations[i].get();
    watchFolder(w, r->folder);
    auto it = byFolder.find(r->folder);
    if (it == byFolder.end()) it = byFolder.emplace(r->folder, store::readSessions(r->folder)).first;
    reconcile(*r, it->second);
  }
}

void drain(int fd) {
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

void watch(Watcher& w) {
  while (w.running.load()) {
    pollfd fds[2] = {{w.wakeFd, POLLIN, 0}, {w.inotifyFd, POLLIN, 0}};
    const int ready = ::poll(fds, w.inotifyFd >= 0 ? 2 : 1, w.pollMs.load());
    if (!w.running.load()) break;
    if (ready > 0) {
      if (fds[0].revents) drain(w.wakeFd);
      if (w.inotifyFd >= 0 && fds[1].revents) drain(w.inotifyFd);
    }
    reconcileAll(w);
  }
}

// Starts the thread when it is not running. Called under the lifecycle lock.
void startWatcher(Watcher& w) {
  if (w.running.load()) return;
  if (w.thread.joinable()) w.thread.join();
  w.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  w.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  w.watches.clear();
  w.running = true;
  w.thread = std::thread([&w] { watch(w); });
}

void wake(Watcher& w) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(w.wakeFd, &one, sizeof one);
}

// Stops and joins the thread. Called under the lifecycle lock, without the mutex.
void stopWatcher(Watcher& w) {
  w.running = false;
  wake(w);
  if (w.thread.joinable()) {
    if (w.thread.get_id() == std::this_thread::get_id())
      w.thread.detach();  // the last provider unregistered from its own callback
    else
      w.thread.join();
  }
  std::lock_guard lock(w.mutex);
  if (w.inotifyFd >= 0) ::close(w.inotifyFd);
  if (w.wakeFd >= 0) ::close(w.wakeFd);
  w.inotifyFd = w.wakeFd = -1;
  w.watches.clear();
}

}  // namespace

void setWatcherPollInterval(std::chrono::milliseconds interval) {
  watcher().pollMs = static_cast<int>(std::clamp<std::int64_t>(interval.count(), 1, 60000));
}

}  // namespace nx::etw

using namespace nx::etw;

ULONG RegisterTraceGuidsW(WMIDPREQUEST callback, PVOID context, LPCGUID controlGuid, ULONG guidCount,
                          PTRACE_GUID_REGISTRATION traceGuidReg, LPCWSTR /*mofImagePath*/,
                          LPCWSTR /*mofResourceName*/, PTRACEHANDLE registrationHandle) {
  if (!callback || !controlGuid || !registrationHandle || guidCount == 0 || !traceGuidReg)
    return ERROR_INVALID_PARAMETER;
  for (ULONG i = 0; i < guidCount; ++i)
    if (!traceGuidReg[i].Guid) return ERROR_INVALID_PARAMETER;
  auto& w = watcher();
  std::lock_guard life(w.lifecycle);
  startWatcher(w);
  std::lock_guard lock(w.mutex);
  auto r = std::make_unique<Registration>();
  r->handle = w.nextHandle.fetch_add(1);
  r->callback = callback;
  r->context = context;
  r->control = *controlGuid;
  const fs::path root = nx::machine::root();
  r->folder = store::tracesFolder(root);
  if (nx::machine::isMachine(root)) {
    std::error_code ec;
    fs::create_directories(r->folder, ec);
  }
  for (ULONG i = 0; i < guidCount; ++i) traceGuidReg[i].RegHandle = reinterpret_cast<HANDLE>(r->handle);
  *registrationHandle = r->handle;
  Registration& added = *r;
  w.registrations.push_back(std::move(r));
  watchFolder(w, added.folder);
  // A session that enables the provider already is delivered before registration returns.
  reconcile(added, store::readSessions(added.folder));
  return ERROR_SUCCESS;
}

ULONG UnregisterTraceGuids(TRACEHANDLE registrationHandle) {
  auto& w = watcher();
  std::lock_guard life(w.lifecycle);
  bool last = false;
  {
    std::lock_guard lock(w.mutex);
    const auto it = std::find_if(w.registrations.begin(), w.registrations.end(),
                                 [&](const auto& r) { return r->handle == registrationHandle; });
    if (it == w.registrations.end()) return ERROR_INVALID_PARAMETER;
    if ((*it)->sessionHandle) sinks::close((*it)->sessionHandle);
    w.registrations.erase(it);
    last = w.registrations.empty();
  }
  if (last) stopWatcher(w);
  return ERROR_SUCCESS;
}

TRACEHANDLE GetTraceLoggerHandle(PVOID buffer) {
  const auto* node = static_cast<const WNODE_HEADER*>(buffer);
  if (!node || node->BufferSize < sizeof(WNODE_HEADER) || node->HistoricalContext == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_TRACEHANDLE;
  }
  return node->HistoricalContext;
}
