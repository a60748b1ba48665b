#pragma once
// How full an agent session's context window is, worked out from the
// agent's own files: the fill of its last usage record, the window that
// fill is measured against (and where that size came from), and the fill at
// which the agent compacts. A process-wide memory keeps each agent's last
// fill, so a round that cannot read the transcript still has one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent_state/claude/transcript_index.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "runner/session/status.hpp"
#include "runner/state/context_settings.hpp"

namespace brisel::runner::context {

struct ContextReading {
  std::optional<std::pair<std::int64_t, std::uint32_t>> cache;  // cache_at_ms, cache_ttl_s
  std::string model;
  std::string window_source;  // "usage", "launch", "model", "rollout" or empty
  std::uint64_t used_tokens = 0;
  std::uint64_t window_tokens = 0;  // 0: unknown
  std::int64_t at = 0;
  std::uint64_t compact_tokens = 0;  // 0: none or unknown
  // Only the agent's own report tells these.
  std::optional<std::uint8_t> compact_at_percent;
  std::string compact_at_source;
  std::optional<std::uint32_t> bg_shells;
  std::optional<std::uint32_t> bg_monitors;
  std::optional<std::uint32_t> bg_workflows;
  std::optional<std::uint32_t> agents;
  std::optional<std::uint32_t> forks;
  friend bool operator==(const ContextReading&, const ContextReading&) = default;
};

// The reading a session shows: the fill the agent's files give, else the
// one the agent reported; the agent's window, cache and compaction point
// where it reported usable ones; its background counts. None when neither
// side knows a fill. `agent` is the agent's report about the same
// conversation, or none.
std::optional<ContextReading> merge_context_reading(const std::optional<ContextReading>& scan,
                                                    const session::AgentReport* agent);

// The window of a known model name (exact, or the name followed by "-").
std::optional<std::uint64_t> model_window(std::string_view model);

struct WindowMatch {
  std::uint64_t tokens = 0;
  std::string source;
  friend bool operator==(const WindowMatch&, const WindowMatch&) = default;
};
// The window a Claude Code conversation runs in: a fill past 200,000 tokens
// proves the large one, then a launch model marked "[1m]", then the table.
std::optional<WindowMatch> match_window(bool over_200k, const std::optional<std::string>& launch,
                                        std::string_view model);

// What the memory keeps of one agent.
struct MemoryEntry {
  std::uint64_t used_tokens = 0;
  std::int64_t at = 0;
  std::optional<std::string> model;  // none: never measured
  std::uint64_t window = 0;
  bool above_200k = false;
  bool warned = false;
};
struct NewFill {
  std::uint64_t used_tokens = 0;
  std::int64_t at = 0;
  std::string model;
};
// Records a fresh fill (or only the flag without one) and answers a copy of
// the agent's entry.
MemoryEntry remember(const std::string& agent_id, const std::optional<NewFill>& fill, bool above_200k,
                     std::uint64_t window);
// For tests: how many agents the memory holds.
std::size_t memory_size();
// Logs once per agent that its fill does not fit the window it was matched to.
void warn_fill_over_window(const std::string& agent_id, std::uint64_t used, std::string_view model);

// The session's reading; none when the agent has never been measured.
// Blocking: reads the transcript or rollout and the settings files.
std::optional<ContextReading> measure(bool is_codex, const std::optional<std::string>& agent_id,
                                      const std::optional<std::filesystem::path>& folder,
                                      const ContextSettings& settings, const std::filesystem::path& default_config,
                                      const agent_state::claude_state::TranscriptIndex* transcripts,
                                      const agent_state::codex_state::RolloutIndex* rollouts);

}  // namespace brisel::runner::context
