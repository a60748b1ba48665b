#pragma once
// The Codex conversations held on this machine, newest first, each with its
// folder and the last prompt typed in it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_state/recent_entry.hpp"

namespace brisel::agent_state::codex_state {

using agent_state::RecentEntry;

inline constexpr std::size_t kRecentRolloutsDefault = 50;
// Each thread once, newest first, at most `limit` (50 when none); Codex
// gives no titles.
std::vector<RecentEntry> recent_rollouts(const std::filesystem::path& home, std::vector<std::filesystem::path> files,
                                         std::optional<std::size_t> limit = std::nullopt);

}  // namespace brisel::agent_state::codex_state
