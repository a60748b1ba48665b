#pragma once
// Taking a session up again: a kept session resumed under its own id
// (resume_session and its two variants), a session restarted under its own
// id, a conversation resumed or forked as a new session, and the put-off of
// an announced restart. Exactly one resume or restart works on a session at
// a time, and one conversation is never taken up twice.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/request.hpp"
#include "runner/monitor/auto_restart.hpp"
#include "runner/link/connection.hpp"
#include "runner/requests/session_starts.hpp"

namespace brisel::runner::requests {

// The plain type for a screen type's session: the first enabled type with
// the same program whose parameters are the kept ones less "screen"; its id
// and the kept parameters less "screen".
using Params = std::vector<std::pair<std::string, std::string>>;
std::optional<std::pair<std::string, Params>> plain_type_for(const std::vector<pty::SessionType>& types,
                                                             const std::string& type_id, Params params);

// A copy of a conversation under a new conversation id, started and
// admitted as a new session: its id, or the refusal text.
boost::asio::awaitable<Result<session::SessionId, std::string>> fork_session(std::shared_ptr<StartKit> kit,
                                                                             const link::HandlerCtx& ctx,
                                                                             const std::string& type_id,
                                                                             const std::string& prior,
                                                                             const std::string& cwd);

// Takes a conversation up as a new session after the checks that no one
// else works on it, and answers `spawned` or the refusal.
boost::asio::awaitable<void> resume_and_answer(std::shared_ptr<StartKit> kit, const link::HandlerCtx& ctx,
                                               protocol::request::Resume r);

// Answers resume_session, forget_host_key, resume_without_screen, resume
// and fork (all of the start set); false for any other request.
boost::asio::awaitable<bool> run_resume_start(std::shared_ptr<StartKit> kit, const protocol::Request& req,
                                              const link::HandlerCtx& ctx);

// restart (answered by a task of its own, which then pushes the session
// list through `push_list`) and put_off_restart; false for any other.
using ListPush = std::function<boost::asio::awaitable<void>(link::HandlerCtx)>;
boost::asio::awaitable<bool> handle_restart_request(std::shared_ptr<StartKit> kit, const protocol::Request& req,
                                                    const link::HandlerCtx& ctx, ListPush push_list);

// A restart the runner makes by itself, answered as started (under the
// same id), failed, or declined (the gate or the session said no).
boost::asio::awaitable<monitor::StartAnswer> restart_by_itself(std::shared_ptr<StartKit> kit, link::Uuid id,
                                                               monitor::RestartGate gate);

}  // namespace brisel::runner::requests
