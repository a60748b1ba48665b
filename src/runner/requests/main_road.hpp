#pragma once
// The request handlers of the runner's main road behind every connection:
// starting sessions (spawn, restore), views (attach, detach, input and
// resizes through the connection), the session list and its pushes, kill,
// and the restorable list. Requests whose handlers come later are answered
// with the runner's cannot-handle refusal, never left unanswered.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>

#include "runner/link/connection.hpp"
#include "runner/monitor/auto_restart.hpp"
#include "runner/requests/resume_requests.hpp"
#include "runner/requests/views.hpp"
#include "runner/session/task.hpp"
#include "runner/start/live_session.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

// What the handlers are lent by the runner.
struct MainRoadServices {
  RunnerState state;
  std::shared_ptr<LiveSessions> live;
  boost::asio::any_io_executor ex;
  // Handed to every session task the handlers start.
  session::SessionEnv session_env;
  // Set while the runner is being updated: starts are refused.
  std::function<bool()> being_updated;
  // Runs the agent monitor, which publishes its events through this.
  bool agent_monitor = false;
  std::function<void(std::string)> publish_event;
};

struct MainRoadCore;

class MainRoad final : public link::RequestHandlers {
 public:
  explicit MainRoad(MainRoadServices sv);
  boost::asio::awaitable<void> handle_control(link::RawRequest req, const link::HandlerCtx& ctx,
                                              link::ConnViews& views) override;
  boost::asio::awaitable<void> run_start(link::RawRequest req, const link::HandlerCtx& ctx,
                                         std::optional<link::StartTicket> ticket) override;
  boost::asio::awaitable<void> push_session_list(link::HandlerCtx ctx, std::uint64_t counter) override;
  boost::asio::awaitable<void> push_runner_settings(link::HandlerCtx ctx) override;
  boost::asio::awaitable<void> upload_chunk(const link::HandlerCtx& ctx, link::Uuid upload, std::uint64_t number,
                                            std::string bytes) override;
  void connection_closed(const link::HandlerCtx& ctx) override;

  // The frames of the session list for that id: the sessions reply, then
  // the activity, mute and unread events.
  boost::asio::awaitable<std::vector<std::string>> session_list_frames(std::uint64_t id) const;
  // The restorable reply for that id, framed.
  std::string restorable_frame(std::uint64_t id) const;
  // Looks up names for the restorable entries that have none.
  boost::asio::awaitable<void> find_names() const;
  // The restart the runner makes by itself (the task "auto-restart" calls it).
  boost::asio::awaitable<monitor::StartAnswer> restart_by_itself(link::Uuid id, monitor::RestartGate gate);

 private:
  // Sends the session list (id 0) on a connection, while the runner lives.
  ListPush list_pusher() const;
  std::shared_ptr<MainRoadCore> s_;
};

}  // namespace brisel::runner::requests
