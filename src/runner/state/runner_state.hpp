#pragma once
// The runner's state record and its life: start-up from a configuration,
// the settings reload and its watch, guarded changes of runner-settings.json,
// and the shutdown that ends every session.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runner/state/ended.hpp"
#include "runner/state/live_settings.hpp"
#include "runner/state/open_sessions.hpp"
#include "runner/state/reap.hpp"
#include "runner/state/session_entry.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner {

// Which of the configured roots lead to folders, in order (blocking; runs
// on the recheck thread and may hang on a drive that does not answer).
using RootsProbe = std::function<std::vector<std::string>(const std::vector<RootItem>&)>;
std::vector<std::string> probe_roots(const std::vector<RootItem>& roots);

struct RunnerConfig {
  std::optional<std::filesystem::path> claude_dir;
  std::vector<SessionType> programs;
  std::vector<RootItem> allowed_roots;
  std::optional<std::string> default_cwd;
  std::optional<std::string> name;
  PermissionBlock local{};
  PermissionBlock network{};
  bool bus = false;
  bool with_connector = false;
  // Given by the edition: the name check of the transport, the roots check
  // of the file views, the probe of the roots watch.
  NameCheck name_check = transport_name_check;
  // Whether a conversation's transcript remains (every conversation counts
  // as present when this is empty).
  ConversationCheck conversation_check = claude_transcript_check;
  RootsCheck roots_check = plain_roots_check;
  RootsProbe roots_probe = probe_roots;
  runtime::Clock* clock = nullptr;  // the system clock when none
  std::shared_ptr<runtime::BlockingPool> pool;
};

// The start gate: starts in flight and the stopping flag.
struct StartGate {
  std::mutex mu;
  std::uint64_t in_flight = 0;
  bool stopping = false;
};

struct RunnerState {
  std::shared_ptr<SessionTable> sessions;
  std::shared_ptr<Snapshot<std::vector<SessionType>>> session_types;
  std::shared_ptr<const std::optional<std::filesystem::path>> claude_dir;
  std::shared_ptr<Snapshot<EffectiveRoots>> browse;
  std::shared_ptr<runtime::Broadcast<std::uint64_t>> changes;
  std::shared_ptr<EndedStates> ended;
  std::shared_ptr<RestorableList> restorable;
  std::shared_ptr<RunnerSettingsView> settings;
  std::shared_ptr<StartGate> starts;
  std::shared_ptr<runtime::BlockingPool> pool;
  runtime::Clock* clock = nullptr;
  RootsCheck roots_check;
  RootsProbe roots_probe;
  ConversationCheck conversation_check;
  // Ticks the settings watch has finished (for diagnostics and tests).
  std::shared_ptr<std::atomic<std::uint64_t>> watch_ticks;
};

namespace runner_state {

inline constexpr const char* kLogTarget = "brisel_runner::state";

// The process-wide bus command switch (agent programs find the bus command
// only while it is on).
std::atomic<bool>& bus_command_switch();

// Builds the state from the configuration and starts the runner's tasks on
// `ex`. Never fails because of what it finds on disk.
RunnerState start(const boost::asio::any_io_executor& ex, RunnerConfig config);

// Reloads runner-settings.json into the live settings and the snapshots;
// true when new settings were applied.
boost::asio::awaitable<bool> reload_settings(RunnerState state);

// The task "runner settings reload": every 3 s re-reads the file and
// rechecks which browse roots answer; reloads and announces when either
// changed. A recheck that hangs is left behind, and later ticks skip the
// roots while it is outstanding, so reloads of the file go on.
boost::asio::awaitable<void> watch_settings(RunnerState state);

// A guarded change of runner-settings.json; the caller holds the settings'
// write lock and runs it off the task run time. Answers the refusal text.
using SettingsEdit = std::function<Status<>(SettingsSidecar&)>;
Status<> guarded_change(const RunnerState& state, std::optional<std::uint64_t> base_version, const SettingsEdit& edit);
// The same, taking the lock and running on the blocking pool.
boost::asio::awaitable<Status<>> change_settings(RunnerState state, std::optional<std::uint64_t> base_version,
                                                 SettingsEdit edit);

// The list of sessions to put back after a restart: the live sessions that
// can be resumed, then the restorable entries whose conversations remain.
std::vector<PersistedSession> snapshot(const RunnerState& state);

// The task "sessions snapshot": keeps open-sessions.json current, 500 ms
// after each change notice; falling behind counts as one more notice.
boost::asio::awaitable<void> snapshot_worker(RunnerState state, runtime::Broadcast<std::uint64_t>::Subscriber changes,
                                             std::filesystem::path path);

// Whether a session type counts as an agent at shutdown: unknown to the
// runner now, or its command lines mention the conversation.
bool is_agent_type(const std::vector<SessionType>& types, const std::string& id);

// The shutdown: refuses new starts, ends every session (politely, then by
// force), waits briefly for starts in flight and saves the final states.
boost::asio::awaitable<void> reap_sessions(RunnerState state);

}  // namespace runner_state

}  // namespace brisel::runner
