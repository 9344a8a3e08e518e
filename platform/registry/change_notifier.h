// RegNotifyChangeKeyValue's watches. Changes made by this process signal a watch at once,
// from the call that made them. Changes made by other processes are found by a poller
// thread that, while any watch is pending, reads PRAGMA data_version on a connection of
// its own every 50 ms and, when the database changed, compares each watch's fingerprint
// (the ids and last-write times of the watched key or its subtree, and their security
// descriptors) with the one taken when the watch was set.
//
// A change made here that a watch's filter does not name refreshes that watch's
// fingerprint inside the same transaction, so the poller does not mistake it for a
// foreign change; a foreign change made just before it is still caught because the
// fingerprint is compared before the change too. Across processes a value change and a
// subkey change both move the key's last-write time, so a watch for only one of them may
// be signalled by the other: an extra signal, never a lost one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database.h"
#include "nxwin/registry.h"

namespace nx::registry::detail {

// What happened to a key; the first three are the REG_NOTIFY_CHANGE_* bits.
constexpr DWORD kChangeName = REG_NOTIFY_CHANGE_NAME;
constexpr DWORD kChangeValue = REG_NOTIFY_CHANGE_LAST_SET;
constexpr DWORD kChangeSecurity = REG_NOTIFY_CHANGE_SECURITY;
constexpr DWORD kKeyDeleted = 0x80000000u;

struct Change {
  std::u16string upperPath;
  DWORD kind;
};

struct Fingerprint {
  std::uint64_t content = 0;
  std::uint64_t security = 0;
  bool operator==(const Fingerprint&) const = default;
};

class ChangeNotifier {
 public:
  explicit ChangeNotifier(std::filesystem::path databaseFile);
  ~ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  // Adds a one-shot watch; `fire` runs (under the registry lock) when it is signalled.
  DWORD watch(Database& db, HKEY handle, std::int64_t keyId, const std::u16string& upperPath,
              bool subtree, DWORD filter, std::function<void()> fire);
  // Signals and drops the watches set through a handle that is being closed.
  void handleClosed(HKEY handle);

  // One write's effect on the watches. Create it inside the write transaction before
  // changing anything, call modified() after the change (still inside), then
  // committed() once the transaction committed.
  class Pending {
   public:
    void modified(Database& db);
    void committed();

   private:
    friend class ChangeNotifier;
    struct Touched {
      std::size_t index;  // into the watch list, stable while the registry lock is held
      bool fire;
      Fingerprint after;
    };
    ChangeNotifier* owner_ = nullptr;
    std::vector<Change> changes_;
    std::vector<Touched> touched_;
  };
  Pending prepare(Database& db, std::vector<Change> changes);

 private:
  struct Watch {
    HKEY handle;
    std::int64_t keyId;
    std::u16string upperPath;
    bool subtree;
    DWORD filter;
    std::function<void()> fire;
    Fingerprint baseline;
  };

  Fingerprint fingerprint(Database& db, const Watch& w);
  bool inScope(const Watch& w, const Change& c) const;
  void fireAndRemove(std::vector<std::size_t> indices);
  void updatePollerState();
  void pollerLoop();
  void pollOnce();

  std::filesystem::path databaseFile_;
  std::vector<Watch> watches_;  // guarded by the registry lock

  std::mutex pollerMutex_;
  std::condition_variable pollerWake_;
  bool stop_ = false;
  bool pending_ = false;  // any watch set (mirrors !watches_.empty() for the poller)
  std::thread poller_;
  Database pollDb_;  // used by the poller thread only
  std::int64_t lastDataVersion_ = -1;
};

}  // namespace nx::registry::detail
