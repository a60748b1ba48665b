#pragma once
// How full a Claude Code conversation's context is, with which model, and
// how long the prompt cache of its last request lives, from a transcript tail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::agent_state::transcript {

struct PromptCache {
  std::int64_t cache_at_ms = 0;   // when the request that wrote the cache started
  std::uint32_t cache_ttl_s = 0;  // 300 or 3,600
  friend bool operator==(const PromptCache&, const PromptCache&) = default;
};

struct TranscriptUsage {
  std::uint64_t used_tokens = 0;
  std::string model;
  std::int64_t at_ms = 0;
  bool past_200k = false;
  std::optional<PromptCache> cache;
  friend bool operator==(const TranscriptUsage&, const TranscriptUsage&) = default;
};

// None when the text holds no counted answer or compaction. Pure.
std::optional<TranscriptUsage> usage_of(std::string_view text);

}  // namespace brisel::agent_state::transcript
