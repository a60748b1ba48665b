#pragma once
// Starting a session in its folder: a lease on the folder (so no restore or
// delete runs there while the session lives), the agent settings of its own
// arguments and environment, its program in a pseudo-terminal, its task,
// and the live session handed back to the start path, which admits it into
// the session table and adds it to the list of live sessions.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "runner/pty/spawn.hpp"
#include "runner/pty/spawn_resolve.hpp"
#include "runner/session/task.hpp"
#include "runner/start/live_session.hpp"
#include "runner/state/runner_state.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/result.hpp"

namespace brisel::runner::session {

inline constexpr const char* kFolderClaimedText =
    "a restore is filling or replacing this folder right now, or it is being deleted";

// What start_session_task needs besides the program, passed through
// unchanged (the folder and the Codex mark of the launch are set here).
struct TaskValues {
  SessionLaunch launch;
  SessionEnv env;
  std::optional<PriorLife> prior;
  std::chrono::nanoseconds unread_delay{std::chrono::seconds(2)};
  std::chrono::nanoseconds reminder_period{std::chrono::seconds(1)};
};

// A start of a session in its folder, as the start path resolved it.
struct FolderStart {
  pty::ResolvedStart resolved;
  SessionOrigin origin;
  TaskValues task;
  pty::SpawnContext spawn;
};

// Why a start did not happen: the folder is claimed (a refusal without a
// code), or the program could not start (its error, unchanged).
struct StartFailure {
  std::optional<std::string> code;  // none for the folder refusal
  std::string message;
  std::optional<pty::SpawnError> spawn;
  bool refused() const { return !spawn.has_value(); }
  std::string text() const { return spawn ? spawn->text() : message; }
};

using StartOutcome = Result<LiveRef, StartFailure>;

// Blocking: run it on the blocking pool. `ex` is where the session task runs.
StartOutcome start_in_folder(const boost::asio::any_io_executor& ex, FolderStart start);

// The same on the blocking pool, the session task on the caller's executor.
boost::asio::awaitable<StartOutcome> start_in_folder_on(runtime::BlockingPool& pool, FolderStart start);

// The session environment the runner lends every session task: its clock,
// the runner's screen model, and the sessions-changed notice on the state's
// change broadcast. The caller adds the clients' event broadcast.
SessionEnv runner_session_env(const RunnerState& state);

}  // namespace brisel::runner::session
