#include "runner/pty/spawn.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

#include "runner/pty/program_search.hpp"
#include "runtime/log.hpp"
#include "runtime/thread.hpp"

namespace brisel::runner::pty {

namespace {

constexpr const char* kTarget = "brisel_runner::pty::spawn";

bool is_dir(const std::string& p) {
  struct stat st{};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const std::string* env_value(const EnvList& env, const char* name) {
  for (auto& [k, v] : env)
    if (k == name) return &v;
  return nullptr;
}

std::string agent_display_name(const std::string& program, const std::optional<std::string>& agent) {
  if (agent == "claude") return "Claude Code";
  if (agent == "codex") return "Codex";
  return program;
}

// A started program that cannot be handed over is ended and reaped, so that
// nothing runs on without a session.
void abandon(const platform::Pidfd& process) {
  process.signal(SIGKILL);
  (void)process.wait_child();
}

}  // namespace

std::string SpawnError::text() const {
  switch (kind) {
    case Kind::Message: return "spawn failed: " + message;
    case Kind::NotInstalled:
      return agent_display_name(program, agent) + " is not installed on this runner (`" + program +
             "` is not on its PATH)";
    case Kind::ChannelClosed: return "pty channel closed";
  }
  return {};
}

SpawnError spawn_error_text(const std::string& what, std::error_code ec) {
  SpawnError e;
  if (ec.value() == EMFILE || ec.value() == ENFILE)
    e.message = what + ": too many open files: the runner has reached its limit (" + ec.message() + ")";
  else
    e.message = what + ": " + ec.message();
  return e;
}

Result<PtyStart, SpawnError> spawn_session_program(ResolvedSpawn spec, const SpawnContext& ctx) {
  if (find_program_in_dirs(spec.program, spec.env)) {
    SpawnError e;
    e.kind = SpawnError::Kind::NotInstalled;
    e.program = spec.program;
    e.agent = spec.agent;
    return err(std::move(e));
  }
  std::string program = search_path_for_program(spec.program, path_var_of(spec.env)).value_or(spec.program);
  std::vector<std::string> args;
  for (auto& a : spec.args) {
    if (a == "--no-daemon" && ctx.flag_probe && !ctx.flag_probe(program, a)) {
      log::warn(kTarget, "the program does not know this flag, starting it without; updating it fixes that (#74)",
                {log::display("program", program), log::display("flag", a)});
      continue;
    }
    args.push_back(a);
  }
  return spawn_in_pty(spec, program, args, ctx);
}

Result<PtyStart, SpawnError> spawn_in_pty(const ResolvedSpawn& spec, const std::string& program,
                                          const std::vector<std::string>& args, const SpawnContext& ctx) {
  runtime::Clock& clock = *ctx.clock;
  auto pair = platform::open_pty(spec.cols, spec.rows);
  if (!pair) return err(spawn_error_text("openpty", pair.error()));

  EnvChanges changes;
  EnvList env = build_session_env(ctx.env, spec.env, changes);

  platform::ChildSpec child;
  child.argv.push_back(program);
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  for (auto& [k, v] : env) child.envp.push_back(k + "=" + v);
  const std::string* child_path = env_value(env, "PATH");
  auto exe = search_path_for_program(program, child_path ? *child_path : "");
  if (spec.cwd && is_dir(*spec.cwd)) child.cwd = *spec.cwd;
  else if (auto* home = env_value(env, "HOME"); home && is_dir(*home)) child.cwd = *home;

  std::string record_program = search_path_for_program(program, path_var_of(spec.env)).value_or(program);
  LaunchRecord launch = LaunchRecord::make(record_program, args, changes);

  // A bare name that is on no PATH folder must not be run from the current
  // folder by accident: it is missing.
  if (!exe) {
    if (program.find('/') == std::string::npos) return err(spawn_error_text("spawn_command", std::error_code(ENOENT, std::generic_category())));
    exe = program;
  }
  child.path = *exe;
  auto spawned = platform::spawn_on_pty(pair->slave.get(), child);
  if (!spawned) return err(spawn_error_text("spawn_command", spawned.error()));
  auto started = clock.now();
  pair->slave.reset();

  auto process = std::make_shared<const platform::Pidfd>(std::move(spawned->process));
  auto pid = static_cast<std::uint32_t>(process->pid());
  auto job = platform::ProcessJob::of_session_leader(*process);

  platform::UniqueFd reader(::fcntl(pair->master.get(), F_DUPFD_CLOEXEC, 0));
  if (!reader) {
    auto e = std::error_code(errno, std::generic_category());
    abandon(*process);
    return err(spawn_error_text("clone_reader", e));
  }
  platform::UniqueFd writer(::fcntl(pair->master.get(), F_DUPFD_CLOEXEC, 0));
  if (!writer) {
    auto e = std::error_code(errno, std::generic_category());
    abandon(*process);
    return err(spawn_error_text("take_writer", e));
  }
  if (!job) {
    log::warn(kTarget, "session started without its own job: ending it will reach the process alone",
              {log::unum("pid", pid), log::display("process", "true"), log::display("job", "false")});
  }

  auto reader_stop = platform::EventFd::create();
  auto queue = PtyCommandQueue::create();
  if (!reader_stop || !queue) {
    abandon(*process);
    return err(spawn_error_text("openpty", !reader_stop ? reader_stop.error() : queue.error()));
  }
  auto stop = std::make_shared<platform::EventFd>(std::move(*reader_stop));
  auto open = std::make_unique<OpenConsole>();
  open->master = std::move(pair->master);
  open->reader_stop = stop;
  open->control_wake = *queue;
  open->process = process;
  open->job = job;
  auto console = std::make_shared<PtyConsole>(std::move(open));
  auto controller = std::make_unique<PtyController>(clock, process, job, console, started);
  auto end_requested = controller->end_requested();
  Cell closed_cell = controller->console_closed_at();
  Cell ended_cell = controller->ended_at();

  OutputChannel output(kQueueSize);
  auto [exit_tx, exit_rx] = runtime::oneshot<PtyExit>();
  PtyCommandSender sender(*queue);
  PtyCommandSender reaper_sender(*queue);

  // Thread bodies take their parts through shared slots, so that a thread
  // that could not be started leaves them here to be cleaned up.
  const char* role = "reader";
  try {
    auto reader_fd = std::make_shared<platform::UniqueFd>(std::move(reader));
    runtime::spawn_named_thread("pty-reader", [reader_fd, stop, output]() mutable {
      pty_reader_main(std::move(*reader_fd), std::move(stop), std::move(output));
    }).detach();
    role = "control";
    auto writer_fd = std::make_shared<platform::UniqueFd>(std::move(writer));
    auto ctl = std::make_shared<std::unique_ptr<PtyController>>(std::move(controller));
    auto q = *queue;
    runtime::spawn_named_thread("pty-control", [console, writer_fd, ctl, q]() mutable {
      pty_control_main(std::move(console), std::move(*writer_fd), std::move(*ctl), std::move(q));
    }).detach();
    role = "reaper";
    auto exit_slot = std::make_shared<runtime::OneshotSender<PtyExit>>(std::move(exit_tx));
    auto rs = std::make_shared<PtyCommandSender>(std::move(reaper_sender));
    runtime::spawn_named_thread("pty-reaper", [process, job, end_requested, exit_slot, rs, &clock]() mutable {
      pty_reaper_main(std::move(process), std::move(job), std::move(end_requested), std::move(*exit_slot),
                      std::move(*rs), clock);
    }).detach();
  } catch (const std::system_error& e) {
    abandon(*process);
    console->take();
    return err(spawn_error_text(std::string("cannot start the ") + role + " thread", e.code()));
  }

  return PtyStart{std::move(launch), pid, std::move(sender), closed_cell, ended_cell, false,
                  std::move(output), std::move(exit_rx), std::nullopt};
}

}  // namespace brisel::runner::pty
