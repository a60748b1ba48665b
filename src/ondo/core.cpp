#include "ondo/core.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>
#include <thread>

#include "hub/engine/control.hpp"
#include "runner/link/memory_link.hpp"
#include "runner/pty/session_types.hpp"
#include "runner/requests/main_road.hpp"
#include "runner/requests/protocol_reader.hpp"
#include "runner/requests/writers.hpp"
#include "runner/start/start_in_folder.hpp"
#include "runtime/log.hpp"
#include "transport/names.hpp"

namespace brisel::ondo {

namespace asio = boost::asio;

std::string local_display_name(std::string_view runner_name) {
  return transport::clean_display_name(runner_name).value_or(std::string(kRunnerId));
}

CoreHandles start(const asio::any_io_executor& ex, CoreOptions options) {
  CoreHandles core;
  // The hub of this edition opens no port and has no depot store.
  hub::HubRuntime rt;
  rt.ex = ex;
  rt.blocking = options.pool;
  core.hub = hub::start_engine(hub::HubConfig::desktop(), std::move(rt));

  runner::RunnerConfig config;
  config.programs = options.programs.empty() ? runner::pty::programs::builtin_catalogue() : std::move(options.programs);
  config.pool = std::move(options.pool);
  core.runner = runner::runner_state::start(ex, config);

  runner::requests::MainRoadServices sv;
  sv.state = core.runner;
  sv.live = std::make_shared<runner::LiveSessions>();
  sv.ex = ex;
  sv.session_env = runner::session::runner_session_env(core.runner);
  core.switches = sv.session_env.switches;
  core.services = std::make_shared<runner::link::LinkServices>();
  core.services->runner_events = std::make_shared<runtime::Broadcast<std::string>>(64);
  sv.session_env.client_events = [events = core.services->runner_events](const runner::session::Event& e) {
    events->send(runner::requests::event_json(e));
  };
  sv.agent_monitor = true;
  sv.publish_event = [events = core.services->runner_events](std::string e) { events->send(std::move(e)); };
  core.services->handlers = std::make_shared<runner::requests::MainRoad>(std::move(sv));
  core.services->session_list_notices = core.runner.changes;
  core.services->reader = runner::requests::read_protocol_request;

  auto [runner_end, hub_end] = runner::link::memory_link_pair();
  std::shared_ptr<runner::link::FrameLink> served(std::move(runner_end));
  core.hub_end = std::shared_ptr<runner::link::FrameLink>(std::move(hub_end));
  core.link_ended = std::make_shared<std::atomic<bool>>(false);
  asio::co_spawn(ex, runner::link::run_connection(served, core.services, runner::link::ConnectionOptions{}),
                 [ended = core.link_ended](std::exception_ptr) { *ended = true; });

  core.local = hub::link_local_runner(core.hub, core.hub_end, local_display_name(core.runner.settings->runner_name()));
  for (auto& row : hub::runner_list(core.hub)) {
    if (row.id == kRunnerId) core.hub.events->publish(hub::control_event::RunnerAdded{std::move(row)});
  }
  log::info("brisel_ondo_core", "ondo: in-process runner 'local' wired (hub\u2194runner over duplex, zero-port)");
  return core;
}

bool shutdown_runner(const asio::any_io_executor& ex, const CoreHandles& core, std::chrono::milliseconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  asio::co_spawn(ex, runner::runner_state::reap_sessions(core.runner),
                 [done](std::exception_ptr) { done->set_value(); });
  if (fut.wait_for(limit) != std::future_status::ready) return false;
  // The sessions are ended: the runner's end of the link goes too.
  if (core.hub_end) core.hub_end->close();
  return true;
}

bool shutdown(const asio::any_io_executor& ex, const CoreHandles& core, std::chrono::milliseconds limit) {
  bool on_time = shutdown_runner(ex, core, limit);
  if (core.hub.upstream) hub::shutdown(core.hub);
  // The link's tasks wind down on the task run time, which must not stop
  // under them; they end at once once both ends are closed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto wound_down = [&] { return (!core.local.alive || !core.local.alive->load()) && core.link_ended->load(); };
  while (on_time && !wound_down() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The sessions and their records are saved. A file scan of a watcher still
  // running on the blocking pool would wake its task into a loop that is
  // about to stop, or read what the program's exit tears down: the pool
  // takes no new job and the running ones end first.
  if (core.runner.pool && !core.runner.pool->close(std::chrono::seconds(5))) {
    log::warn("brisel_ondo_core", "ondo: a blocking job still runs at shutdown");
  }
  return on_time;
}

}  // namespace brisel::ondo
