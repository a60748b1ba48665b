#pragma once
// How a session's program was launched, comparable across launches.
#include <string>
#include <utility>
#include <vector>

namespace brisel::runner::pty {

// Every change made to a child's environment, in order: a set as
// (name, value), a removal as ("-" + name, "").
using EnvChanges = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kRunnerVersion = "0.14.0";

struct LaunchRecord {
  std::string runner_version;
  std::string program;
  std::vector<std::string> args;
  std::string env_fingerprint;
  bool lock_step = false;

  static LaunchRecord make(std::string program, std::vector<std::string> args, const EnvChanges& changes);
  bool operator==(const LaunchRecord&) const = default;
};

namespace launch_record {
// 16 lower-case hex digits of a SHA-256 over the sorted, length-prefixed pairs.
std::string env_fingerprint(const EnvChanges& changes);
}  // namespace launch_record

}  // namespace brisel::runner::pty
