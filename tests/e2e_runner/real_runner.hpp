#pragma once
#include <cstdio>
#include <cstdlib>
// A whole runner behind the in-memory link: its state over the test's home
// folder, the main road's request handlers, sessions of real bash in a pty
// through the session pipeline. One io thread serves all its connections.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "runner/requests/main_road.hpp"
#include "runner/requests/protocol_reader.hpp"
#include "runner/requests/writers.hpp"
#include "runner/start/start_in_folder.hpp"
#include "runner_link/connection_fixture.hpp"
#include "testkit/testkit.hpp"

namespace brisel::runner::requests::testing {

namespace asio = boost::asio;

// bash without start-up files and with a plain prompt.
inline pty::SessionType plain_bash() {
  pty::SessionType t;
  t.id = "bash";
  t.label = "Bash";
  t.program = "/bin/bash";
  t.args = {"--norc", "--noprofile", "-i"};
  t.env = {{"PS1", "$ "}};
  return t;
}

struct RealRunner {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  RunnerState state;
  std::shared_ptr<LiveSessions> live = std::make_shared<LiveSessions>();
  std::shared_ptr<MainRoad> road;
  std::shared_ptr<link::LinkServices> services = std::make_shared<link::LinkServices>();
  std::thread th;

  explicit RealRunner(std::shared_ptr<runtime::BlockingPool> pool, const std::function<void(RunnerConfig&)>& tune = {},
                      bool agent_monitor = false) {
    RunnerConfig c;
    c.programs = {plain_bash()};
    c.pool = std::move(pool);
    if (tune) tune(c);
    state = runner_state::start(io.get_executor(), c);
    MainRoadServices sv;
    sv.state = state;
    sv.live = live;
    sv.ex = io.get_executor();
    sv.session_env = session::runner_session_env(state);
    sv.agent_monitor = agent_monitor;
    // Bells and the like go to every connection as runner events.
    services->runner_events = std::make_shared<runtime::Broadcast<std::string>>(64);
    sv.session_env.client_events = [events = services->runner_events](const session::Event& e) {
      events->send(event_json(e));
    };
    sv.publish_event = [events = services->runner_events](std::string e) { events->send(std::move(e)); };
    road = std::make_shared<MainRoad>(std::move(sv));
    services->handlers = road;
    services->session_list_notices = state.changes;
    services->settings_notices =
        std::shared_ptr<runtime::Broadcast<std::uint64_t>>(state.settings, &state.settings->changed());
    services->reader = read_protocol_request;
    th = std::thread([this] { io.run(); });
  }
  ~RealRunner() {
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
  // A new connection; `ended` is set once it has closed.
  std::unique_ptr<link::HubDriver> connect(std::shared_ptr<std::atomic<bool>> ended) {
    return link::testing::connect_link(io, services, std::move(ended));
  }
  template <class T>
  T operator()(asio::awaitable<T> aw) {
    return link::testing::call(io, std::move(aw));
  }
  // The runner's stop: the list of open sessions is saved, every session ended.
  void shut_down() { (*this)(runner_state::reap_sessions(state)); }
};

#ifdef FAKE_AGENTS_BIN
// A Claude Code session type whose program is the fake agent, keeping its
// files in `config`; `env` is added to the program's environment.
inline pty::SessionType fake_claude_type(const std::filesystem::path& config,
                                         std::vector<std::pair<std::string, std::string>> env = {}) {
  pty::SessionType t;
  t.id = "claude";
  t.label = "Claude Code";
  t.program = std::string(FAKE_AGENTS_BIN) + "/claude";
  t.agent = "claude";
  t.args = {"--session-id", "{session_id}"};
  t.resume_args = std::vector<std::string>{"--resume", "{session_id}"};
  t.env = {{"CLAUDE_CONFIG_DIR", config.string()}, {"FAKE_STATUS", "idle"}};
  for (auto& kv : env) t.env.push_back(std::move(kv));
  return t;
}
// A Codex session type whose program is the fake agent, keeping its files in
// `home` and writing the thread `thread`.
inline pty::SessionType fake_codex_type(const std::filesystem::path& home, const std::string& thread) {
  pty::SessionType t;
  t.id = "codex";
  t.label = "Codex";
  t.program = std::string(FAKE_AGENTS_BIN) + "/codex";
  t.agent = "codex";
  t.env = {{"CODEX_HOME", home.string()}, {"FAKE_SESSION_ID", thread}};
  return t;
}
#endif

inline std::string unbase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

}  // namespace brisel::runner::requests::testing
