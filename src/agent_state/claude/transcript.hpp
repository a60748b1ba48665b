#pragma once
// What a Claude Code transcript says of its conversation, read from its last
// 256 KiB only and cached per file state: the last decisive line kind, the
// working folder, titles, version, branch, usage and the last turn end.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_state/claude/usage.hpp"
#include "agent_state/files.hpp"

namespace brisel::agent_state::transcript {

inline constexpr std::uint64_t kTailWindow = 262'144;
inline constexpr std::size_t kCacheLimit = 8192;
inline constexpr std::size_t kKindLines = 2000;
inline constexpr std::size_t kUnknownKindsLimit = 64;

struct TranscriptSummary {
  std::optional<std::int64_t> turn_end;
  std::string last_kind;
  std::optional<std::int64_t> last_kind_at;
  std::optional<TranscriptUsage> usage;
  std::string cwd;
  std::string custom_title;
  std::string ai_title;
  std::string version;
  std::string git_branch;
  std::optional<FileTime> modified;
  // The title to show: the custom one when there is one.
  const std::string& title() const { return custom_title.empty() ? ai_title : custom_title; }
  friend bool operator==(const TranscriptSummary&, const TranscriptSummary&) = default;
};

// The kind of the last decisive line of a tail and that line's time.
std::pair<std::string, std::optional<std::int64_t>> last_kind(std::string_view tail);
// Unknown line types, then unknown system subtypes as "system/<subtype>",
// noted since the last call; each kind is reported once per run.
std::vector<std::string> take_unknown_kinds();

// The five member patterns, matched on raw text without parsing the line.
enum class QuickField { cwd, custom_title, ai_title, version, git_branch };
// The leftmost match of a line, its escapes undone (the raw capture when
// they do not read); empty without a match.
std::string quick_field(QuickField f, std::string_view line);
// The same for the last match in a whole text.
std::string last_field_value(QuickField f, std::string_view text);
// Text without U+0000-U+001F and U+007F-U+009F.
std::string strip_controls(std::string_view s);

// Whether the agent is still in a turn: by the last kind and the seconds
// the transcript has been quiet.
enum class TurnState : std::uint8_t { InTurn = 0, TurnOver = 1, NoKind = 2 };
TurnState turn_state(std::string_view kind, double quiet_seconds);

// For tests: transcript files opened by read_transcript, summaries cached.
std::uint64_t files_opened();
std::size_t cache_size();

}  // namespace brisel::agent_state::transcript

namespace brisel::agent_state::turn_end {
// The Claude Code finder: the time of the last turn-duration line, main-chain
// assistant answer or interrupted request in a text.
std::optional<std::int64_t> last_in_text(std::string_view text);
}  // namespace brisel::agent_state::turn_end

namespace brisel::agent_state::claude_state {
using transcript::TranscriptSummary;
// The summary of a transcript, none when it cannot be examined or read.
// The file must lie inside its projects folder (links out are not followed).
std::optional<TranscriptSummary> read_transcript(const std::filesystem::path& path);
}  // namespace brisel::agent_state::claude_state
