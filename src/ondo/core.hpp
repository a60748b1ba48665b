#pragma once
// The edition core: the runner "local" in this process, served over an
// in-memory link whose other end belongs to the in-process hub. No socket is
// opened.
#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <memory>

#include "runner/link/connection.hpp"
#include "runner/link/frame_link.hpp"
#include "runner/pty/session_types.hpp"
#include "runner/state/runner_state.hpp"
#include "runtime/blocking_pool.hpp"

namespace brisel::ondo {

inline constexpr std::string_view kRunnerId = "local";
inline constexpr std::chrono::seconds kShutdownLimit{17};

struct CoreHandles {
  runner::RunnerState runner;
  std::shared_ptr<runner::link::LinkServices> services;
  // The hub's end of the in-memory link to the runner.
  std::shared_ptr<runner::link::FrameLink> hub_end;
  // Set once the runner's end of the link has stopped serving.
  std::shared_ptr<std::atomic<bool>> link_ended;
};

struct CoreOptions {
  std::shared_ptr<runtime::BlockingPool> pool;
  std::vector<runner::pty::SessionType> programs;  // empty: the built-in catalogue
};

// Starts the runner with its tasks and serves its end of the link.
CoreHandles start(const boost::asio::any_io_executor& ex, CoreOptions options);

// Ends every session of the runner, giving it at most `limit`: on time, the
// runner's link is closed; past the limit the shutdown is left where it
// stands. Answers whether it finished on time. Blocks the calling thread,
// which must not be one the runner's tasks need.
bool shutdown_runner(const boost::asio::any_io_executor& ex, const CoreHandles& core,
                     std::chrono::milliseconds limit = kShutdownLimit);

}  // namespace brisel::ondo
