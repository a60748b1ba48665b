#pragma once
// What a Codex rollout's event lines say: the context window's fill, a
// usage or rate limit that stopped the last turn with the limit windows,
// when the last turn ended, and which turn event came last. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/value.hpp"

namespace brisel::agent_state::codex_state {

struct TokenUsage {
  std::uint64_t total_tokens = 0;
  std::uint64_t context_window = 0;
  std::int64_t at_ms = 0;
  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

struct RateLimitWindow {
  std::optional<std::string> label;  // "five_hour" or "seven_day"
  double used_percent = 0;
  std::int64_t resets_at_ms = 0;
  friend bool operator==(const RateLimitWindow&, const RateLimitWindow&) = default;
};

struct LimitState {
  std::optional<std::int64_t> hit_at_ms;
  std::vector<RateLimitWindow> windows;  // empty without a hit
  friend bool operator==(const LimitState&, const LimitState&) = default;
};

std::optional<TokenUsage> token_usage(std::string_view text);
LimitState limit_state(std::string_view text);
std::vector<RateLimitWindow> rate_limit_windows(wire::ValueRef rate_limits);
std::optional<std::int64_t> last_turn_end(std::string_view text);
// "task_started", "task_complete", "turn_aborted", or empty.
std::string last_turn_event(std::string_view text);

}  // namespace brisel::agent_state::codex_state
