#pragma once
// Runs an outside program once for a quick answer: directly (never through
// a shell), with empty standard input, its output and error read whole, the
// runner's secrets kept out of its environment, and a deadline after which
// it is killed; a program that closes its outputs and hangs is bounded too.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brisel::platform {

struct ProgramRun {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when it did not exit normally
};

inline constexpr std::chrono::seconds kProgramDeadline{10};
// Variables a probed program never sees.
inline constexpr const char* kHiddenVariables[] = {"BRISEL_ENROLL_KEY", "BRISEL_RUNNER_SECRET"};

enum class RunFailure { NotStarted, TimedOut };
struct RunOutcome {
  std::optional<ProgramRun> run;
  std::optional<RunFailure> failure;
};

RunOutcome run_program(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds deadline = kProgramDeadline);
// The run, none when it would not start or did not finish in time.
inline std::optional<ProgramRun> run_with_deadline(const std::string& program, const std::vector<std::string>& args,
                                                   std::chrono::milliseconds deadline = kProgramDeadline) {
  return run_program(program, args, deadline).run;
}

}  // namespace brisel::platform
