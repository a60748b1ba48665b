#pragma once
// Starting a session's program in a pseudo-terminal, with its three
// threads: "pty-reader" (output into a bounded channel), "pty-control"
// (input, size and the end commands) and "pty-reaper" (the program's end).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "runner/pty/child_env.hpp"
#include "runner/pty/launch_record.hpp"
#include "runner/pty/pty_command.hpp"
#include "runner/pty/pty_controller.hpp"
#include "runner/pty/spawn_resolve.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::pty {

struct SpawnError {
  enum class Kind { Message, NotInstalled, ChannelClosed };
  Kind kind = Kind::Message;
  std::string message;                // Message
  std::string program;                // NotInstalled
  std::optional<std::string> agent;   // NotInstalled
  std::string text() const;
};

// The message variant: what failed and the system's error.
SpawnError spawn_error_text(const std::string& what, std::error_code ec);

// What the start hands the session launch.
struct PtyStart {
  LaunchRecord launch;
  std::optional<std::uint32_t> pid;
  PtyCommandSender control;
  Cell console_closed_at;
  Cell ended_at;
  bool flag = false;                 // read only by the session launch
  OutputChannel output;
  runtime::OneshotReceiver<PtyExit> exit;
  std::optional<std::string> extra;  // read only by the session launch
};

struct SpawnContext {
  // Must outlive every thread of the session (the process's clock does).
  runtime::Clock* clock = &runtime::system_clock();
  ChildEnvInputs env = ChildEnvInputs::from_process();
  // Whether a program accepts a flag; without a probe every flag is kept.
  std::function<bool(const std::string& program, const std::string& flag)> flag_probe;
};

Result<PtyStart, SpawnError> spawn_session_program(ResolvedSpawn spec, const SpawnContext& ctx = {});
Result<PtyStart, SpawnError> spawn_in_pty(const ResolvedSpawn& spec, const std::string& program,
                                          const std::vector<std::string>& args, const SpawnContext& ctx);

// Thread bodies.
void pty_reader_main(platform::UniqueFd fd, std::shared_ptr<platform::EventFd> stop, OutputChannel out);
void pty_control_main(std::shared_ptr<PtyConsole> console, platform::UniqueFd writer,
                      std::unique_ptr<PtyController> controller, std::shared_ptr<PtyCommandQueue> queue);
void pty_reaper_main(std::shared_ptr<const platform::Pidfd> process, std::shared_ptr<platform::ProcessJob> job,
                     std::shared_ptr<std::atomic<bool>> end_requested, runtime::OneshotSender<PtyExit> exit,
                     PtyCommandSender commands, runtime::Clock& clock);

}  // namespace brisel::runner::pty
