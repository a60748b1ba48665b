#pragma once
// Which session records stand for Claude Code sessions alive on this
// machine: the daemon roster's spare workers are hidden, records of other
// process-id domains kept apart, and a process is taken for the record's
// only when its start stamp agrees (a reused process id is not the agent).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent_state/claude/instances.hpp"

namespace brisel::agent_state::claude_state {

namespace fs = std::filesystem;

// This machine's process-id domain: "win32:" and the lower-cased host name
// (the text Claude Code writes into its records); none without a host name.
std::optional<std::string> pid_domain();
// A running process's start stamp: 100-ns ticks since 1601-01-01 UTC as
// decimal digits; none when the process is gone.
std::optional<std::string> process_start(std::uint32_t pid);
inline std::optional<std::string> process_start_text(std::uint32_t pid) { return process_start(pid); }

namespace process_check {
struct Alive {};
struct Gone {};
struct Reused {
  std::string recorded;
  std::string actual;
};
}  // namespace process_check
using ProcessCheck = std::variant<process_check::Alive, process_check::Gone, process_check::Reused>;

// The record's process, judged by its pid and procStart only.
ProcessCheck check_process(const ClaudeInstance& r);
// Whether a recorded stamp and an actual one do not contradict each other.
bool proc_start_matches(std::string_view recorded, const std::optional<std::string>& actual);

// Session ids of the daemon roster's spare workers (daemon/roster.json);
// empty on any failure.
std::set<std::string> read_roster_spares(const fs::path& config);
inline std::set<std::string> spare_session_ids(const fs::path& config) { return read_roster_spares(config); }

struct ReusedInstance {
  ClaudeInstance instance;
  std::string recorded;
  std::string actual;
};
struct LiveInstances {
  std::vector<ClaudeInstance> live;    // by pid
  std::vector<ReusedInstance> reused;  // by pid
};
LiveInstances live_instances(const fs::path& config);
std::vector<ClaudeInstance> session_roster(const fs::path& config);
std::vector<ClaudeInstance> foreign_instances(const fs::path& config);

}  // namespace brisel::agent_state::claude_state
