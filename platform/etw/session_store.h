// The trace sessions of a machine, kept as descriptors in its traces/ folder:
// "<NAME>.session", replaced whole by rename so that a watcher never reads half of one.
// Changes to the folder happen under an exclusive flock on traces/.lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nxwin/etw.h"

namespace nx::etw::store {

constexpr const char* kSessionExtension = ".session";

// <machine>/traces
std::filesystem::path tracesFolder(const std::filesystem::path& machineRoot);

// Every well-formed session descriptor of the folder, by name.
std::vector<SessionInfo> readSessions(const std::filesystem::path& folder);

// Text form of a descriptor and back; nothing for a descriptor that does not parse.
std::string formatDescriptor(const SessionInfo& session);
std::optional<SessionInfo> parseDescriptor(const std::string& name, const std::string& text);

// "{XXXXXXXX-...}" and back.
std::string guidText(const GUID& guid);
std::optional<GUID> parseGuid(const std::string& text);

}  // namespace nx::etw::store
