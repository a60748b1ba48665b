#pragma once
// Starting a session's task, and stopping a session with a bounded wait.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runner/session/handle.hpp"
#include "runner/session/history.hpp"
#include "runner/session/pipeline.hpp"
#include "runner/session/program.hpp"

namespace brisel::runner::session {

// Diagnostics switches, set by the desktop; read on every use.
struct DiagnosticSwitches {
  std::atomic<bool> state_log{false};
  std::atomic<bool> osc_log{false};
  std::atomic<bool> attach_log{false};
  std::atomic<bool> raw_dump{false};
};

// What the runner lends every session task.
struct SessionEnv {
  runtime::Clock* clock = &runtime::system_clock();
  TerminalFactory terminal;
  std::function<void()> changed;                   // the runner's sessions-changed notice
  std::function<void(const Event&)> client_events;  // every client hears these (bell)
  std::shared_ptr<DiagnosticSwitches> switches = std::make_shared<DiagnosticSwitches>();
  std::function<std::optional<std::filesystem::path>()> config_dir;
  // Recognises a changed SSH host key in the last screen lines.
  std::function<std::optional<HostKeyProblem>(std::string_view)> host_key_problem;
};

// The start options.
struct SessionLaunch {
  SessionId session_id{};
  std::string initial_screen;
  std::string title;
  std::string name;
  std::optional<std::string> folder;
  std::optional<OutputHistory> carried_history;
  std::optional<std::chrono::nanoseconds> start_unread_delay;
  std::uint64_t alert_since = 0;
  Size size{80, 24};
  bool activity_from_output = false;
  bool is_codex = false;
  bool starting = false;
  bool first_flag = true;
  bool quiet = false;
  bool muted = false;
  bool no_waiting = false;
  SessionState initial_state = SessionState::running;
};

// Values a session brings from its previous life.
struct PriorLife {
  std::chrono::nanoseconds start_period{};
  std::int64_t unread_since = 0;
  std::int64_t restored_time = 0;
  bool quiet = false;
};

// Makes the handle and spawns the task "session pty" on its own strand of
// `ex`. Never fails.
SessionHandle start_session_task(const boost::asio::any_io_executor& ex, ProgramLink program,
                                 const SessionLaunch& launch, SessionEnv env, std::optional<PriorLife> prior,
                                 std::chrono::nanoseconds unread_delay, std::chrono::nanoseconds reminder_period);

// The launch used for sessions the runner's file views start.
SessionHandle launch(const boost::asio::any_io_executor& ex, SessionId id, ProgramLink program, Size size,
                     SessionEnv env);

// Asks a session to end (optionally closing its console first), waits a
// bounded time, and lets it go on when it did not end and the runner is not
// stopping. Answers whether it ended.
boost::asio::awaitable<bool> stop_session_and_wait(SessionHandle handle, std::function<bool()> runner_stopping,
                                                   bool close_first, runtime::Clock& clock);

// Whether input holds typing (anything besides terminal reports).
bool typed_input(std::string_view bytes);

}  // namespace brisel::runner::session
