#pragma once
// The environment every program the runner starts gets.
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/result.hpp"

#include "runner/pty/launch_record.hpp"
#include "runner/pty/session_types.hpp"

namespace brisel::runner::pty {

// What the recipe reads besides the start itself; tests give their own.
struct ChildEnvInputs {
  // This process's environment as (name, value), in its order.
  EnvList base;
  // The user's own BRISEL_HOME from before the data home was exported:
  // none = never recorded; an inner none = recorded as absent.
  std::optional<std::optional<std::string>> user_home;
  // The folder of the bus command, when it is known.
  std::optional<std::string> bus_command_dir;

  // This process's environment and the user's home as the home-folder
  // export recorded it; no bus command folder.
  static ChildEnvInputs from_process();
};

// Names no child inherits: an enclosing agent session's and the runner's own.
const std::vector<std::string>& agent_session_vars();
const std::vector<std::string>& runner_own_vars();

bool locale_names_utf8(const std::string& value);

// PATH with the bus command's folder first; none when that folder is unknown.
std::optional<std::string> path_with_bus_command(const std::optional<std::string>& dir,
                                                 const std::optional<std::string>& path);

// The whole recipe for a program in a pseudo-terminal; every change after
// the base is recorded in `changes`. The start's own variables come last.
EnvList build_session_env(const ChildEnvInputs& in, const EnvList& start_env, EnvChanges& changes);

// The removals, BRISEL_HOME and PATH steps alone, for programs started
// without a terminal.
EnvList scrub_child_env(const ChildEnvInputs& in, EnvList env);

// The user's home folder as the depot finds it: HOME when it names an
// existing folder, else the current folder.
Result<std::string, std::error_code> user_home_dir();

}  // namespace brisel::runner::pty
