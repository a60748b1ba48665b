#pragma once
// list_recent: the agent conversations this runner knows of, newest first.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/replies.hpp"
#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

// What one look at the table and the restorable list gives: the
// conversations of the live sessions (owned) and of the sessions kept from
// the last run. Blocking (it asks whether each folder is there).
std::vector<protocol::RecentInfo> recent_conversations(const std::vector<SessionFacts>& live,
                                                       const std::vector<RestorableEntry>& kept,
                                                       std::optional<std::uint32_t> limit);

// Answers list_recent; false for any other request.
boost::asio::awaitable<bool> handle_recent_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                   RunnerState st);

}  // namespace brisel::runner::requests
