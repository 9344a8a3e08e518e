// The ids of keys this connection has found, by parent id and upper-cased name, so that
// opening a key by its path costs no statement per component while nothing changed.
// The cache is thrown away when another connection commits (PRAGMA data_version moves)
// and when this connection deletes keys; it is filled only from committed state (outside
// an explicit transaction), so a rolled-back creation leaves nothing behind. Missing keys
// are never cached: a lookup that misses asks the database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "database.h"

namespace nx::registry::detail {

class KeyIdCache {
 public:
  // Drops every entry when another connection changed the database since the last call;
  // returns a Win32 code for a failed check (and then drops everything too).
  DWORD validate(Database& db);
  // 0 when the child is not cached.
  std::int64_t find(std::int64_t parent, const std::u16string& upperName) const;
  void put(std::int64_t parent, const std::u16string& upperName, std::int64_t id);
  void clear() { ids_.clear(); }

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

  std::unordered_map<Entry, std::int64_t, EntryHash, EntryEqual> ids_;
  std::int64_t dataVersion_ = -1;
};

}  // namespace nx::registry::detail
