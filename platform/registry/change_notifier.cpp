/*
 * Sends registry-change notifications for watched keys, both for writes made by this process and
 * for commits from other processes. Each Watch keeps a baseline Fingerprint of two hashes over its
 * key's rows. A write in this process goes through prepare, then Pending::modified, then
 * Pending::committed: the watches that the changes reach either fire or move their baseline to the
 * new state. A background thread polls every 50 ms while any watch exists and compares
 * fingerprints after another connection's commit. A watch fires only once: fireAndRemove drops it
 * before running its callback.
 */
#include "change_notifier.h"

#include <algorithm>
#include <chrono>

#include "key_store.h"
#include "nxwin/errors.h"
#include "registry_state.h"

namespace nx::registry::detail {

namespace {

// How long the poller sleeps between data_version checks while at least one watch exists.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// FNV-1a, enough to tell one state of a few rows from another.
void mix(std::uint64_t& h, const void* data, std::size_t size) {
  const auto* p = static_cast<const BYTE*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    // Multiplies by the FNV-1a 64-bit prime after each byte is folded in.
    h *= 1099511628211ull;
  }
}

bool startsWithKey(const std::u16string& path, const std::u16string& prefix) {
  // A backslash must follow the prefix, so "A\B\C" counts as below "A\B" but "A\BC" does not.
  // Equal paths are not counted as below.
  return path.size() > prefix.size() && path[prefix.size()] == u'\\' &&
         path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

ChangeNotifier::ChangeNotifier(std::filesystem::path databaseFile)
    : databaseFile_(std::move(databaseFile)) {}

ChangeNotifier::~ChangeNotifier() {
  {
    // stop_ is set under the mutex so the poller's wait predicates cannot miss it before the
    // notify. The join then waits out any pollOnce in progress, which watches stop_ while it tries
    // for the registry lock.
    std::lock_guard<std::mutex> lock(pollerMutex_);
    stop_ = true;
  }
  pollerWake_.notify_all();
  if (poller_.joinable()) poller_.join();
}

Fingerprint ChangeNotifier::fingerprint(Database& db, const Watch& w) {
  // Both hashes start from the same FNV-1a starting value. content covers each row's id and
  // last_write, and security covers each row's id and security descriptor bytes.
  Fingerprint fp{14695981039346656037ull, 14695981039346656037ull};
  Statement rows(db, w.subtree ? NX_REGISTRY_SUBTREE
                     "SELECT id, last_write, sd FROM keys WHERE id IN (SELECT id FROM subtree)"
                               : "SELECT id, last_write, sd FROM keys WHERE id = ?1");
  rows.bind(1, w.keyId);
  bool watchedKeySeen = false;
  while (rows.step() == SQLITE_ROW) {
    const std::int64_t id = rows.int64(0);
    const std::int64_t lastWrite = rows.int64(1);
    if (id == w.keyId) watchedKeySeen = true;
    mix(fp.content, &id, sizeof id);
    mix(fp.content, &lastWrite, sizeof lastWrite);
    mix(fp.security, &id, sizeof id);
    const auto sd = rows.blob(2);
    mix(fp.security, sd.data(), sd.size());
  }
  // The watched key gone (or replaced by a new key of the same name) changes both.
  if (!watchedKeySeen) fp.content = fp.security = 0;
  return fp;
}

bool ChangeNotifier::inScope(const Watch& w, const Change& c) const {
  // A deletion also reaches watches below the deleted key, so deleting "A" ends a watch on "A\B"
  // even without subtree. Other changes count only on the watched key itself, or below it for
  // subtree watches.
  if (c.kind == kKeyDeleted)
    return c.upperPath == w.upperPath || startsWithKey(w.upperPath, c.upperPath) ||
           (w.subtree && startsWithKey(c.upperPath, w.upperPath));
  return c.upperPath == w.upperPath || (w.subtree && startsWithKey(c.upperPath, w.upperPath));
}

DWORD ChangeNotifier::watch(Database& db, HKEY handle, std::int64_t keyId,
                            const std::u16string& upperPath, bool subtree, DWORD filter,
                            std::function<void()> fire) {
  Watch w{handle, keyId, upperPath, subtree, filter, std::move(fire), {}};
  w.baseline = fingerprint(db, w);
  // A key whose row is not found cannot be watched. fingerprint marks it as gone, which shows up
  // here as equality with Fingerprint{}.
  if (w.baseline == Fingerprint{}) return ERROR_KEY_DELETED;
  watches_.push_back(std::move(w));
  updatePollerState();
  return ERROR_SUCCESS;
}

void ChangeNotifier::handleClosed(HKEY handle) {
  std::vector<std::size_t> closing;
  for (std::size_t i = 0; i < watches_.size(); ++i)
    if (watches_[i].handle == handle) closing.push_back(i);
  // Every watch on the closing handle fires once and is dropped.
  if (!closing.empty()) fireAndRemove(std::move(closing));
}

ChangeNotifier::Pending ChangeNotifier::prepare(Database& db, std::vector<Change> changes) {
  Pending p;
  // With no watches, the returned Pending has no owner and its later calls do nothing.
  if (watches_.empty()) return p;
  p.owner_ = this;
  for (std::size_t i = 0; i < watches_.size(); ++i) {
    const Watch& w = watches_[i];
    if (!std::any_of(changes.begin(), changes.end(),
                     [&](const Change& c) { return inScope(w, c); }))
      continue;
    // A difference already here comes from another process.
    p.touched_.push_back({i, !(fingerprint(db, w) == w.baseline), {}});
  }
  p.changes_ = std::move(changes);
  return p;
}

// A watch fires if any in-scope change is a deletion or has a kind bit in its filter. Otherwise
// its new fingerprint is kept, so the baseline can follow this process's own edits without firing.
void ChangeNotifier::Pending::modified(Database& db) {
  if (!owner_) return;
  for (auto& t : touched_) {
    if (t.fire) continue;
    const Watch& w = owner_->watches_[t.index];
    for (const auto& c : changes_) {
      if (!owner_->inScope(w, c)) continue;
      if (c.kind == kKeyDeleted || (c.kind & w.filter)) t.fire = true;
    }
    if (!t.fire) t.after = owner_->fingerprint(db, w);
  }
}

// Watches fire or take their new baseline only here. A Pending that never reaches this call leaves
// every watch unchanged.
void ChangeNotifier::Pending::committed() {
  if (!owner_) return;
  std::vector<std::size_t> firing;
  for (const auto& t : touched_) {
    if (t.fire)
      firing.push_back(t.index);
    else
      owner_->watches_[t.index].baseline = t.after;
  }
  if (!firing.empty()) owner_->fireAndRemove(std::move(firing));
}

void ChangeNotifier::fireAndRemove(std::vector<std::size_t> indices) {
  // Erasing from the highest index down keeps the lower indices still to be erased valid.
  // Callbacks run only after their watches are gone and the poller state is updated.
  std::sort(indices.begin(), indices.end(), std::greater<>());
  std::vector<std::function<void()>> fires;
  for (std::size_t i : indices) {
    fires.push_back(std::move(watches_[i].fire));
    watches_.erase(watches_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  updatePollerState();
  for (auto& f : fires) f();
}

void ChangeNotifier::updatePollerState() {
  {
    std::lock_guard<std::mutex> lock(pollerMutex_);
    pending_ = !watches_.empty();
    // The poller thread is started on the first watch and then stays for the notifier's lifetime,
    // idling while no watch exists.
    if (pending_ && !poller_.joinable()) poller_ = std::thread([this] { pollerLoop(); });
  }
  pollerWake_.notify_all();
}

void ChangeNotifier::pollerLoop() {
  std::unique_lock<std::mutex> lock(pollerMutex_);
  while (!stop_) {
    if (!pending_) {
      pollerWake_.wait(lock, [this] { return stop_ || pending_; });
      continue;
    }
    // Sleeps one interval and wakes early only for stop_. pollerMutex_ is released during
    // pollOnce, so updatePollerState and the destructor do not wait for it.
    pollerWake_.wait_for(lock, kPollInterval, [this] { return stop_; });
    if (stop_) break;
    lock.unlock();
    pollOnce();
    lock.lock();
  }
}

void ChangeNotifier::pollOnce() {
  // A locked database is simply polled again next time: the poller never waits for it.
  if (!pollDb_.isOpen() &&
      pollDb_.open(databaseFile_, Database::LockWaits::Never) != ERROR_SUCCESS)
    return;
  {
    // data_version changes when another connection commits, so an unchanged value means there is
    // nothing to compare. The new value is recorded before the registry lock is taken.
    Statement version(pollDb_, "PRAGMA data_version");
    if (version.step() != SQLITE_ROW) return;
    const std::int64_t v = version.int64(0);
    if (v == lastDataVersion_) return;
    lastDataVersion_ = v;
  }
  // The registry lock orders this comparison with the writers of this process. It is
  // only tried, so that a registry call that stops the poller never waits on it.
  std::unique_lock<std::recursive_mutex> registry(registryMutex(), std::defer_lock);
  // Each failed try rechecks stop_ and sleeps 2 ms, so a destructor running under the registry
  // lock can still end the poller.
  while (!registry.try_lock()) {
    {
      std::lock_guard<std::mutex> lock(pollerMutex_);
      if (stop_) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<std::size_t> firing;
  for (std::size_t i = 0; i < watches_.size(); ++i) {
    const Watch& w = watches_[i];
    const Fingerprint now = fingerprint(pollDb_, w);
    const bool gone = now == Fingerprint{};
    // Content changes fire only for NAME, LAST_SET or ATTRIBUTES filters, and security changes
    // only for SECURITY. A vanished key always fires.
    const bool contentChanged =
        now.content != w.baseline.content &&
        (w.filter & (REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET |
                     REG_NOTIFY_CHANGE_ATTRIBUTES));
    const bool securityChanged =
        now.security != w.baseline.security && (w.filter & REG_NOTIFY_CHANGE_SECURITY);
    if (gone || contentChanged || securityChanged) firing.push_back(i);
  }
  if (!firing.empty()) fireAndRemove(std::move(firing));
}

}  // namespace nx::registry::detail
