#pragma once
// Session types as a connection sees them: which it may use, what a client
// is shown of them, the agent behind a type and the class of a program.
#include <optional>
#include <string>
#include <vector>

#include "protocol/replies.hpp"
#include "runner/link/conn_kind.hpp"
#include "runner/pty/session_types.hpp"

namespace brisel::runner::requests {

using pty::SessionType;

// The types this connection may use, copied in order; without
// `ssh_forwarding` a type loses its optional forwarding parameters, and one
// that requires such a parameter is left out.
std::vector<SessionType> session_types_for_connection(const std::vector<SessionType>& types,
                                                      const link::ConnPermissions& perms);

// What a client is shown of one type: the reply's own record.
using protocol::ParamInfo;
using protocol::SessionTypeInfo;

// One entry per enabled type, in order, then "tail" and "watch".
std::vector<SessionTypeInfo> session_type_infos(const std::vector<SessionType>& types);

// The agent of the type with that id; for an id no type has, "codex" and
// "claude" name themselves.
std::optional<std::string> agent_of_type(const std::vector<SessionType>& types, const std::string& id);

enum class ProgramClass { Agent, Shell, Other };
ProgramClass classify_program(const std::string& name);

// The built-in shells of a platform family (0 and 1 Unix-like, 2 Windows).
std::vector<SessionType> known_shells(int family);

// The Codex command line: notifications always, as BEL, then `extra`.
std::vector<std::string> codex_args(const std::vector<std::string>& extra);

}  // namespace brisel::runner::requests
