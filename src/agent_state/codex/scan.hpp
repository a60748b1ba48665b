#pragma once
// One rollout's summary: its identity from the first line, its turn, token
// and limit readings from the last 256 KiB; cached per file state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_state/codex/readings.hpp"
#include "agent_state/files.hpp"

namespace brisel::agent_state::codex_state {

inline constexpr std::uint64_t kRolloutTail = 262'144;
inline constexpr std::size_t kScanCacheLimit = 8192;

struct RolloutSummary {
  std::optional<TokenUsage> token_usage;
  std::optional<std::int64_t> last_turn_end_ms;
  std::optional<std::int64_t> limit_hit_at_ms;
  std::string session_id;
  std::string id;
  std::string cwd;
  std::string cwd_key;
  std::string last_turn_event;
  std::vector<RateLimitWindow> rate_limits;
  std::int64_t started_ms = 0;
  std::optional<FileTime> modified;
  bool subagent = false;
  friend bool operator==(const RolloutSummary&, const RolloutSummary&) = default;
};

std::optional<RolloutSummary> scan_rollout(const std::filesystem::path& path);

// For tests: rollout files opened by scans, summaries cached.
std::uint64_t rollouts_opened();
std::size_t scan_cache_size();

}  // namespace brisel::agent_state::codex_state
