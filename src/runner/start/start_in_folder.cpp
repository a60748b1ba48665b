#include "runner/start/start_in_folder.hpp"

#include "runner/state/ssh_host_key.hpp"

#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include "config_common/paths.hpp"
#include "platform/proc_info.hpp"
#include "runner/session/osc.hpp"
#include "runner/session/pty_link.hpp"
#include "runner/session/vt_terminal.hpp"

namespace brisel::runner::session {

namespace asio = boost::asio;

namespace {

StartSettings derive_settings(const pty::ResolvedSpawn& spawn) {
  StartSettings s;
  s.context = context::launch_settings(spawn.args, spawn.env);
  return s;
}

// A handle on the started program for ending it without its task. The
// reaper may already have waited for a program that ended at once, so the
// process found under the id must still be our child.
void open_process(std::optional<std::uint32_t> pid, StartStore& store) {
  if (!pid) return;
  auto fd = platform::Pidfd::open(static_cast<pid_t>(*pid));
  if (!fd) return;
  auto stat = platform::read_proc_stat(static_cast<pid_t>(*pid));
  if (!stat || stat->ppid != ::getpid()) return;
  auto process = std::make_shared<const platform::Pidfd>(std::move(*fd));
  store.job = platform::ProcessJob::of_session_leader(*process);
  store.process = std::move(process);
}

}  // namespace

StartOutcome start_in_folder(const asio::any_io_executor& ex, FolderStart start) {
  const auto& spawn = start.resolved.spawn;
  std::shared_ptr<FolderLease> lease;
  if (spawn.cwd) {
    lease = folder_claims::lease(*spawn.cwd);
    if (!lease) return err(StartFailure{std::nullopt, kFolderClaimedText, std::nullopt});
  }

  std::optional<std::string> folder;
  if (spawn.cwd) folder = utf8_lossy(*spawn.cwd);
  bool is_codex = spawn.agent == "codex";
  StartSettings settings = derive_settings(spawn);
  auto claude_dir = start_settings::claude_config_dir(spawn.env);

  // A failure from here on drops the only reference to the lease, which
  // releases it.
  auto started = pty::spawn_session_program(spawn, start.spawn);
  if (!started) return err(StartFailure{std::nullopt, std::string(), std::move(started.error())});

  StartStore store;
  store.launch = started->launch;
  open_process(started->pid, store);
  auto link = link_program(std::move(*started));
  if (link.pid) link.started_at = platform::process_start_unix_ms(static_cast<pid_t>(*link.pid));

  auto& launch = start.task.launch;
  launch.folder = folder;
  launch.is_codex = is_codex;
  SessionHandle handle = start_session_task(ex, std::move(link), launch, std::move(start.task.env), start.task.prior,
                                            start.task.unread_delay, start.task.reminder_period);
  handle.session_type_id = start.origin.session_type;
  handle.ssh_target = start.origin.ssh_target;

  if (!start.origin.prior) {
    if (start.resolved.agent_session_id) start.origin.prior = start.resolved.agent_session_id;
    else start.origin.prior = spawn.resume_id;
  }
  store.origin = std::move(start.origin);
  store.settings = std::move(settings);
  store.lease = std::move(lease);
  store.claude_dir = std::move(claude_dir);
  store.agent = spawn.agent;
  store.type_switch = spawn.type_switch;
  return std::make_shared<LiveSession>(std::move(handle), std::move(store));
}

asio::awaitable<StartOutcome> start_in_folder_on(runtime::BlockingPool& pool, FolderStart start) {
  auto ex = co_await asio::this_coro::executor;
  // Shared: the pool's jobs are copyable functions, a start is moved once.
  auto shared = std::make_shared<FolderStart>(std::move(start));
  std::function<StartOutcome()> job = [ex, shared] { return start_in_folder(ex, std::move(*shared)); };
  auto out = co_await pool.run(std::move(job));
  co_return out;
}

SessionEnv runner_session_env(const RunnerState& state) {
  SessionEnv env;
  env.clock = state.clock ? state.clock : &runtime::system_clock();
  env.terminal = make_vt_terminal;
  env.changed = [changes = state.changes] {
    if (changes) changes->send(0);
  };
  // An ssh that ended on a changed host key: the new key and the host.
  env.host_key_problem = [](std::string_view screen) -> std::optional<HostKeyProblem> {
    auto p = ssh_host_key::host_key_problem(screen);
    if (!p) return std::nullopt;
    return HostKeyProblem{p->fingerprint, p->host};
  };
  env.config_dir = []() -> std::optional<std::filesystem::path> {
    auto dir = config_common::paths::config_dir();
    if (!dir) return std::nullopt;
    return *dir;
  };
  return env;
}

}  // namespace brisel::runner::session
