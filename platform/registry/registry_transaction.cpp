// nx::registry::Transaction: one SQLite transaction around many registry calls.
#include <optional>

#include "database.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"
#include "registry_state.h"

namespace nx::registry {

struct Transaction::Scope {
  detail::Session session;  // the registry lock and the connection, for the whole scope
  std::optional<detail::MachinePin> pin;  // outlives the write below
  std::optional<detail::WriteTransaction> write;
  DWORD status = ERROR_SUCCESS;
};

Transaction::Transaction() : scope_(std::make_unique<Scope>()) {
  Scope& s = *scope_;
  s.status = s.session.status();
  if (s.status != ERROR_SUCCESS) return;
  s.pin.emplace();
  s.write.emplace(s.session.db());
  s.status = s.write->status();
}

Transaction::~Transaction() = default;  // an uncommitted write rolls back as it goes

DWORD Transaction::status() const { return scope_->status; }

DWORD Transaction::commit() {
  Scope& s = *scope_;
  if (s.status != ERROR_SUCCESS) return s.status;
  const DWORD rc = s.write->commit();
  s.write.reset();  // after a failed commit this rolls everything back
  s.status = rc == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : rc;  // used up either way
  return rc;
}

}  // namespace nx::registry
