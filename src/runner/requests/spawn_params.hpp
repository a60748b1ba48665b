#pragma once
// spawn_with_params: a new session of a session type that takes parameters
// (an SSH connection, say), resolved with the request's values; a value the
// resolver refuses is named in the refusal.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/link/start_queue.hpp"
#include "runner/requests/session_starts.hpp"

namespace brisel::runner::requests {

// Starts and answers spawn_with_params; false for any other request. With a
// ticket the answer waits for every earlier start of the connection.
boost::asio::awaitable<bool> run_params_start(std::shared_ptr<StartKit> kit, const protocol::Request& req,
                                              const link::HandlerCtx& ctx,
                                              const std::optional<link::StartTicket>& ticket);

}  // namespace brisel::runner::requests
