#pragma once
// Whether the program of a session type is missing, asked without letting a
// PATH folder that does not answer block the caller.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runner/pty/session_types.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::pty::spawn_resolve {

// The program of the first enabled type `type_id` when it is a bare name on
// no PATH folder; none otherwise, and none when the look-up cannot run or
// has no answer within 10 s.
boost::asio::awaitable<std::optional<std::string>> resolve_bounded(runtime::Clock& clock,
                                                                   std::vector<SessionType> types,
                                                                   std::string type_id);
// The blocking half.
std::optional<std::string> missing_program(const std::vector<SessionType>& types, const std::string& type_id);

}  // namespace brisel::runner::pty::spawn_resolve
