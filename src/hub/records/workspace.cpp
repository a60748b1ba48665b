#include "hub/records/workspace.hpp"

namespace brisel::hub {

std::string write_stored_workspace(const StoredWorkspace& w) { return wire::to_json(w); }

Result<StoredWorkspace> read_stored_workspace(std::string_view text) {
  return wire::read_json<StoredWorkspace>(text);
}

}  // namespace brisel::hub
