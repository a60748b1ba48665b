#pragma once
// set_agent_connected: an agent program's connection to the message bus,
// with the user's consent to what it is given. This runner runs no message
// bus of its own, so it knows no agent to connect: after the right to manage
// the bus and the settings file's guards, every such request is refused
// with the agent's name.
#include <boost/asio/awaitable.hpp>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

// Answers set_agent_connected; false for any other request.
boost::asio::awaitable<bool> handle_agent_connect_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                          RunnerState st);

}  // namespace brisel::runner::requests
