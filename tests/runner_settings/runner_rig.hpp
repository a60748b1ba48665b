#pragma once
#include <cstdio>
#include <cstdlib>
// A whole runner behind the in-memory link for the settings and session
// requests: its state over the test's home folder on a virtual clock, the
// main road's handlers, and connections through either door (the owner's,
// with every right, or a network client's, with none).
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runner/requests/main_road.hpp"
#include "runner/requests/protocol_reader.hpp"
#include "runner/requests/writers.hpp"
#include "runner/start/start_in_folder.hpp"
#include "runner_link/connection_fixture.hpp"
#include "testkit/testkit.hpp"

namespace brisel::runner::requests::testing {

namespace asio = boost::asio;

inline pty::SessionType bash_type(std::string id = "bash") {
  pty::SessionType t;
  t.id = std::move(id);
  t.label = "Bash";
  t.program = "/bin/bash";
  t.args = {"--norc", "--noprofile", "-i"};
  t.env = {{"PS1", "$ "}};
  return t;
}

inline link::ConnPermissions all_rights() {
  link::ConnPermissions p;
  p.set_browse_roots = p.system_browse = p.manage_types = p.pick_program = p.ssh_terminal = true;
  p.ssh_forwarding = p.manage_bus = p.depot = p.run_commands = p.session_move = true;
  return p;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct RunnerRig {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  runtime::VirtualClock clock;
  RunnerState state;
  std::shared_ptr<LiveSessions> live = std::make_shared<LiveSessions>();
  std::shared_ptr<MainRoad> road;
  std::shared_ptr<link::LinkServices> services = std::make_shared<link::LinkServices>();
  std::thread th;

  explicit RunnerRig(std::shared_ptr<runtime::BlockingPool> pool, std::vector<pty::SessionType> types = {bash_type()},
                     std::function<void(RunnerConfig&)> tune = {}) {
    RunnerConfig c;
    c.programs = std::move(types);
    c.pool = std::move(pool);
    c.clock = &clock;
    if (tune) tune(c);
    state = runner_state::start(io.get_executor(), c);
    MainRoadServices sv;
    sv.state = state;
    sv.live = live;
    sv.ex = io.get_executor();
    sv.session_env = session::runner_session_env(state);
    road = std::make_shared<MainRoad>(std::move(sv));
    services->handlers = road;
    services->session_list_notices = state.changes;
    services->settings_notices =
        std::shared_ptr<runtime::Broadcast<std::uint64_t>>(state.settings, &state.settings->changed());
    services->reader = read_protocol_request;
    services->local = all_rights();
    th = std::thread([this] { io.run(); });
  }
  ~RunnerRig() {
    // The program threads of its sessions complete waits on this loop: it
    // stops only once they are gone.
    if (!testkit::wait_until([] { return testkit::program_threads() == 0; })) {
      std::fputs("a session still runs a minute after the test\n", stderr);
      std::abort();
    }
    work.reset();
    io.stop();
    th.join();
  }
  // A connection through the owner's door (every right) or, with `network`,
  // a network client's (the remote block: no rights).
  std::unique_ptr<link::HubDriver> connect(bool network = false) {
    auto [runner_end, hub_end] = link::memory_link_pair();
    std::shared_ptr<link::FrameLink> r(std::move(runner_end));
    link::ConnectionOptions opt;
    if (network) opt.kind = link::ConnKind::NetworkClient;
    asio::co_spawn(io, link::run_connection(r, services, opt), asio::detached);
    return std::make_unique<link::HubDriver>(std::move(hub_end));
  }
  template <class T>
  T operator()(asio::awaitable<T> aw) {
    return link::testing::call(io, std::move(aw));
  }
  // The runner's stop: every session ended.
  void shut_down() { (*this)(runner_state::reap_sessions(state)); }
  std::optional<link::FrameView> ask(link::HubDriver& hub, const std::string& json, std::uint64_t id) {
    (*this)(hub.request(json));
    return (*this)(hub.reply(id));
  }
};

}  // namespace brisel::runner::requests::testing
