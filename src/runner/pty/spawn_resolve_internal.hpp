#pragma once
// Pieces of the plain start that the parameterised start shares.
#include "runner/pty/spawn_resolve.hpp"

namespace brisel::runner::pty::spawn_resolve {

Result<ResolvedSpawn, SpawnRequestError> fill_param_start(const SessionType& t, std::vector<std::string> args,
                                                          std::optional<std::string> cwd);
std::optional<std::string> param_start_agent_session_id(const SessionType& t, const std::string& session_id);
Result<const SessionType*, SpawnRequestError> find_enabled_type(const std::vector<SessionType>& types,
                                                                const std::string& id);

}  // namespace brisel::runner::pty::spawn_resolve
