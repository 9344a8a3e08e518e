#include "key_id_cache.h"

#include "nxwin/errors.h"

namespace nx::registry::detail {

DWORD KeyIdCache::validate(Database& db) {
  Statement version(db, "PRAGMA data_version");
  const int rc = version.step();
  // A failed version read cannot show that the cache is fresh, so everything is dropped; resetting
  // to -1 makes the next successful check store the version it reads.
  if (rc != SQLITE_ROW) {
    clear();
    dataVersion_ = -1;
    return win32FromSqlite(rc);
  }
  const std::int64_t now = version.int64(0);
  if (now != dataVersion_) {
    clear();
    dataVersion_ = now;
  }
  return ERROR_SUCCESS;
}

std::int64_t KeyIdCache::find(std::int64_t parent, const std::u16string& upperName) const {
  const auto it = ids_.find(EntryView{parent, upperName});
  return it == ids_.end() ? 0 : it->second;
}

const KeyIdCache::Resolved* KeyIdCache::findOpen(std::int64_t baseId, REGSAM view,
                                                 std::u16string_view subKey) const {
  const auto it = opens_.find(EntryView{openKey(baseId, view), subKey});
  return it == opens_.end() ? nullptr : &it->second;
}

void KeyIdCache::putOpen(std::int64_t baseId, REGSAM view, std::u16string_view subKey,
                         Resolved resolved) {
  // At the size limit only the open map is emptied; ids_ keeps its entries.
  if (opens_.size() >= kMaxEntries) opens_.clear();
  opens_.emplace(Entry{openKey(baseId, view), std::u16string(subKey)}, std::move(resolved));
}

void KeyIdCache::put(std::int64_t parent, const std::u16string& upperName, std::int64_t id) {
  // Here clear() empties both maps, so resolved opens are lost too; emplace leaves an existing
  // entry for the same parent and name unchanged.
  if (ids_.size() >= kMaxEntries) clear();
  ids_.emplace(Entry{parent, upperName}, id);
}

}  // namespace nx::registry::detail
