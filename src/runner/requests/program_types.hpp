#pragma once
// add_program_type: a session type pointed at a program file of this
// machine, checked on the blocking pool (an executable regular file on a
// local disk, stored by its canonical path) before runner-settings.json
// gets the entry.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

inline constexpr std::string_view kInvalidTypeId = "invalid session type id (allowed: A-Za-z0-9_-)";

// The type id without surrounding white space, or none when it breaks the
// rule (at least one of A-Z, a-z, 0-9, "_", "-").
std::optional<std::string> checked_type_id(std::string_view id);

// Blocking: the program's canonical path, or the refusal text.
Result<std::string, std::string> verify_program(std::string_view program);

// The change step: the type of that id runs the program (its label and
// resume arguments stay unless given), or a new enabled type is added.
void put_program_type(SettingsSidecar& file, const std::string& id, const std::string& program,
                      const std::vector<std::string>& args, const std::optional<std::string>& label);

// Answers add_program_type; false for any other request.
boost::asio::awaitable<bool> handle_program_type_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                         RunnerState st);

}  // namespace brisel::runner::requests
