#pragma once
// The edition core: the hub engine and the runner "local" in this process,
// joined by an in-memory link. No socket is opened.
#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <memory>

#include "hub/engine/engine.hpp"
#include "runner/link/connection.hpp"
#include "runner/link/frame_link.hpp"
#include "runner/pty/session_types.hpp"
#include "runner/session/task.hpp"
#include "runner/state/runner_state.hpp"
#include "runtime/blocking_pool.hpp"

namespace brisel::ondo {

inline constexpr std::string_view kRunnerId = "local";
inline constexpr std::chrono::seconds kShutdownLimit{17};

struct CoreHandles {
  hub::HubState hub;
  runner::RunnerState runner;
  std::shared_ptr<runner::link::LinkServices> services;
  // The hub's end of the in-memory link to the runner.
  std::shared_ptr<runner::link::FrameLink> hub_end;
  // The runner "local" as the hub holds it.
  hub::RunnerConn local;
  // The runner's diagnostics flags, read by every session.
  std::shared_ptr<runner::session::DiagnosticSwitches> switches;
  // Set once the runner's end of the link has stopped serving.
  std::shared_ptr<std::atomic<bool>> link_ended;
};

struct CoreOptions {
  std::shared_ptr<runtime::BlockingPool> pool;
  std::vector<runner::pty::SessionType> programs;  // empty: the built-in catalogue
};

// The name the hub shows for the runner "local": the runner's name made fit
// to show, or "local" when nothing of it is left.
std::string local_display_name(std::string_view runner_name);

// Starts the hub engine and the runner with their tasks, serves the runner's
// end of the link and links the hub's end as the runner "local".
CoreHandles start(const boost::asio::any_io_executor& ex, CoreOptions options);

// Ends every session of the runner, giving it at most `limit`: on time, the
// runner's link is closed; past the limit the shutdown is left where it
// stands. Answers whether it finished on time. Blocks the calling thread,
// which must not be one the runner's tasks need.
bool shutdown_runner(const boost::asio::any_io_executor& ex, const CoreHandles& core,
                     std::chrono::milliseconds limit = kShutdownLimit);

// The program's shutdown: the runner's sessions as shutdown_runner ends
// them, then the hub (its runner link and its control sessions, so that
// every page leg ends). Answers whether the sessions ended on time.
bool shutdown(const boost::asio::any_io_executor& ex, const CoreHandles& core,
              std::chrono::milliseconds limit = kShutdownLimit);

}  // namespace brisel::ondo
