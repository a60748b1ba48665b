#pragma once
// restore_session: one kept session of the runner's last run brought back
// with the user's choice (resume, resume anyway, fork, dismiss).
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/requests/session_starts.hpp"

namespace brisel::runner::requests {

inline constexpr std::string_view kNothingToRestore = "nothing to restore for that id";
inline constexpr std::string_view kAlreadyBeingRestored = "that session is already being restored";

// Runs under the process-wide restore lock, which the caller holds; answers
// the request, then pushes the session-list notice and the restorable list.
boost::asio::awaitable<void> restore_session(std::shared_ptr<StartKit> kit, const protocol::request::RestoreSession& r,
                                             const link::HandlerCtx& ctx,
                                             std::function<std::string()> restorable_list_frame);

}  // namespace brisel::runner::requests
