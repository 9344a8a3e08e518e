// The registry database's tables: created on first use, and databases that an earlier
// release of the layer wrote (which kept each key's whole path) migrated in place.
#pragma once

#include <cstdint>

#include "database.h"

namespace nx::registry::detail {

// The user_version that the tables below carry.
constexpr int kSchemaVersion = 2;

// Brings the connection's database to kSchemaVersion: creates the tables and the standard
// keys in a new database, migrates a version-1 database in one transaction, leaves a
// current one alone. A database of an unknown version gives ERROR_REGISTRY_CORRUPT.
DWORD applySchema(Database& db);

// The connection's database's user_version; an SQLite failure as a Win32 code.
DWORD readSchemaVersion(Database& db, std::int64_t* version);

}  // namespace nx::registry::detail
