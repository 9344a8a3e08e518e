// The process's WinInet handles and the settings they inherit from their parents.
#include "internet_handles.h"

#include <map>
#include <mutex>
#include <vector>

#include "nxwin/errors.h"
#include "timeout_defaults.h"

namespace nx::net {
namespace {

// Caps the live entries, not the handles ever issued; closing handles makes room again.
constexpr std::size_t kMaxHandles = 4096;

struct Entry {
  std::shared_ptr<InternetObject> object;
  // The parent's handle value, 0 for a session; closeInternetHandle matches on it to find
  // children.
  std::uintptr_t parent;
};

struct HandleTable {
  std::mutex mutex;
  std::map<std::uintptr_t, Entry> entries;
  // Values start here and step by 4, so none is 0, and since the counter never goes back none is
  // issued twice.
  std::uintptr_t next = 0xCC0004;
};

// Built on first use, and C++ makes that first construction safe across threads.
HandleTable& table() {
  static HandleTable instance;
  return instance;
}

}  // namespace

// Options other than connect or send resolve as the receive time-out: this handle, then up the
// parent chain, then defaultTimeout.
DWORD InternetObject::timeout(DWORD option) const {
  const std::optional<DWORD>* own = &receiveMs_;
  if (option == INTERNET_OPTION_CONNECT_TIMEOUT) own = &connectMs_;
  if (option == INTERNET_OPTION_SEND_TIMEOUT) own = &sendMs_;
  if (*own) return **own;
  return parent_ ? parent_->timeout(option) : defaultTimeout(option);
}

// An option other than the three time-outs changes nothing.
void InternetObject::setTimeout(DWORD option, DWORD milliseconds) {
  // 0 restores the inherited value, as a time-out of 0 would otherwise fail every call.
  std::optional<DWORD> value;
  if (milliseconds != 0) value = milliseconds;
  if (option == INTERNET_OPTION_CONNECT_TIMEOUT) connectMs_ = value;
  if (option == INTERNET_OPTION_SEND_TIMEOUT) sendMs_ = value;
  if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) receiveMs_ = value;
}

HINTERNET insertInternetHandle(std::shared_ptr<InternetObject> object, HINTERNET parent) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  if (t.entries.size() >= kMaxHandles) {
    SetLastError(ERROR_INTERNET_OUT_OF_HANDLES);
    return nullptr;
  }
  const std::uintptr_t value = t.next;
  t.next += 4;
  t.entries[value] = {std::move(object), reinterpret_cast<std::uintptr_t>(parent)};
  return reinterpret_cast<HINTERNET>(value);
}

std::shared_ptr<InternetObject> lookUpInternetHandle(HINTERNET handle) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.entries.end() ? nullptr : it->second.object;
}

// Walks depth-first over a pending stack, scanning all entries for children of each handle;
// closing a session removes its connections and their requests. Callers still holding a shared_ptr
// from lookUpInternetHandle keep that object alive.
bool closeInternetHandle(HINTERNET handle) {
  std::vector<std::shared_ptr<InternetObject>> dying;  // destroyed after the lock is released
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto root = reinterpret_cast<std::uintptr_t>(handle);
    if (!t.entries.count(root)) return false;
    std::vector<std::uintptr_t> pending{root};
    while (!pending.empty()) {
      const std::uintptr_t current = pending.back();
      pending.pop_back();
      for (const auto& [value, entry] : t.entries) {
        if (entry.parent == current) pending.push_back(value);
      }
      auto it = t.entries.find(current);
      // Moved out so the destructors run once the lock is released, not while other threads wait
      // on it.
      dying.push_back(std::move(it->second.object));
      t.entries.erase(it);
    }
  }
  return true;
}

}  // namespace nx::net
