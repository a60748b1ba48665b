#pragma once
// The Codex conversations held on this machine, newest first, each with its
// folder and the last prompt typed in it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisel::agent_state::codex_state {

// One recent conversation; the record is shared with Claude Code's list,
// which fills the two auxiliary texts.
struct RecentRollout {
  std::string session_id;
  std::string cwd;
  std::string last_prompt;
  std::string aux_text_1;
  std::string aux_text_2;
  std::int64_t updated_ms = 0;
  std::int64_t started_ms = 0;
  std::uint32_t prompt_count = 0;
  std::uint8_t cwd_style = 2;  // 0 "/...", 1 drive letter and ":", 2 anything else
  friend bool operator==(const RecentRollout&, const RecentRollout&) = default;
};

std::uint8_t cwd_style_of(std::string_view cwd);

inline constexpr std::size_t kRecentRolloutsDefault = 50;
std::vector<RecentRollout> recent_rollouts(const std::filesystem::path& home, std::vector<std::filesystem::path> files,
                                           std::optional<std::size_t> limit = std::nullopt);

}  // namespace brisel::agent_state::codex_state
