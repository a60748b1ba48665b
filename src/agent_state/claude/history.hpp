#pragma once
// Claude Code's prompt history (history.jsonl): one line per prompt, with its
// time, session, working folder and text; and the list of recent sessions
// built from it, completed from each session's transcript.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent_state/recent_entry.hpp"

namespace brisel::agent_state::claude_state {

namespace fs = std::filesystem;

struct HistoryRecord {
  std::optional<std::int64_t> timestamp;
  std::optional<std::string> sessionId;
  std::optional<std::string> project;
  std::optional<std::string> display;
  friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

// The readable lines in file order; empty when the file cannot be read.
std::vector<HistoryRecord> read_history(const fs::path& config);
// Session id to the text of its newest prompt (line feeds made spaces).
std::unordered_map<std::string, std::string> last_prompts(const fs::path& config);
// Distinct project folders, most recently used first.
std::vector<std::string> recent_projects(const fs::path& config);

using agent_state::MachineKind;
using agent_state::machine_of;
using agent_state::machine_text;
using agent_state::RecentEntry;

inline constexpr std::size_t kRecentDefaultLimit = 50;
// The newest sessions of the history, at most `limit` (50 when none), with
// the transcript's custom title, then its generated one, as the two titles.
// Transcripts are read only for sessions that can still make the list.
std::vector<RecentEntry> recent_sessions(const fs::path& config, std::optional<std::size_t> limit = std::nullopt);

}  // namespace brisel::agent_state::claude_state
