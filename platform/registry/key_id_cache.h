// The ids of keys this connection has found, by parent id and upper-cased name, and the
// keys that opens reached (by the handle's key, view and subkey text as given), so that
// opening a key again costs no statement per component and no parsing while nothing
// changed.
// The cache is thrown away when another connection commits (PRAGMA data_version moves)
// and when this connection deletes keys; it is filled only from committed state (outside
// an explicit transaction), so a rolled-back creation leaves nothing behind. Missing keys
// are never cached: a lookup that misses asks the database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include <memory>

#include "database.h"
#include "key_path.h"
#include "nxwin/registry.h"

namespace nx::registry::detail {

class KeyIdCache {
 public:
  // Drops every entry when another connection changed the database since the last call;
  // returns a Win32 code for a failed check (and then drops everything too).
  DWORD validate(Database& db);
  // 0 when the child is not cached.
  std::int64_t find(std::int64_t parent, const std::u16string& upperName) const;
  void put(std::int64_t parent, const std::u16string& upperName, std::int64_t id);

  // What an open of `subKey` below the key `baseId` in `view` reached.
  struct Resolved {
    std::int64_t id;
    std::shared_ptr<const KeyLocation> location;
  };
  const Resolved* findOpen(std::int64_t baseId, REGSAM view, std::u16string_view subKey) const;
  void putOpen(std::int64_t baseId, REGSAM view, std::u16string_view subKey, Resolved resolved);

  void clear() {
    ids_.clear();
    opens_.clear();
  }

 private:
  struct Entry {
    std::int64_t parent;
    std::u16string upperName;
  };
  // Looked up without copying the name.
  struct EntryView {
    std::int64_t parent;
    std::u16string_view upperName;
  };
  struct EntryHash {
    using is_transparent = void;
    std::size_t operator()(const EntryView& e) const {
      return std::hash<std::u16string_view>()(e.upperName) ^
             (static_cast<std::size_t>(e.parent) * 0x9E3779B97F4A7C15ull);
    }
    std::size_t operator()(const Entry& e) const { return (*this)(EntryView{e.parent, e.upperName}); }
  };
  struct EntryEqual {
    using is_transparent = void;
    static EntryView view(const Entry& e) { return {e.parent, e.upperName}; }
    static EntryView view(const EntryView& e) { return e; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const EntryView x = view(a), y = view(b);
      return x.parent == y.parent && x.upperName == y.upperName;
    }
  };

  // Enough for every key a run touches; a walk of a larger tree starts again empty.
  static constexpr std::size_t kMaxEntries = 1 << 16;

  static std::int64_t openKey(std::int64_t baseId, REGSAM view) {
    return baseId * 2 + ((view & KEY_WOW64_32KEY) ? 1 : 0);
  }

  std::unordered_map<Entry, std::int64_t, EntryHash, EntryEqual> ids_;
  std::unordered_map<Entry, Resolved, EntryHash, EntryEqual> opens_;
  std::int64_t dataVersion_ = -1;
};

}  // namespace nx::registry::detail
