#pragma once
// The running Codex processes and the rollout files they hold open, read
// from /proc. A process is known by its id together with its start time,
// so one that takes over the id of an ended process is classified afresh.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brisel::agent_state::codex_state {

std::vector<std::uint32_t> codex_processes();

struct OpenRollout {
  std::string thread_id;
  std::filesystem::path path;  // the real path the process holds open
  std::uint32_t pid = 0;
  friend bool operator==(const OpenRollout&, const OpenRollout&) = default;
};
// Which of `paths` running Codex processes hold open: one item per open
// descriptor, in process order.
std::vector<OpenRollout> open_rollouts_by_process(const std::vector<std::filesystem::path>& paths);

// For tests: processes asked for their image name so far.
std::uint64_t processes_classified();

}  // namespace brisel::agent_state::codex_state
