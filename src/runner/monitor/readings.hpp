#pragma once
// What one round reads of one agent conversation: how a Claude Code
// transcript ends, a Codex rollout's turn state, when the last turn ended,
// the context window's fill, the rate-limit verdict, and which new rollout
// a Codex session that shows no thread yet has opened.
#include <cstdint>
#include <set>
#include <memory>
#include <map>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_state/claude/transcript_index.hpp"
#include "agent_state/codex/rollouts.hpp"
#include "agent_state/codex/scan.hpp"
#include "runner/monitor/context.hpp"
#include "runner/session/status.hpp"
#include "runner/session/types.hpp"

namespace brisel::runner::monitor {

using session::SessionState;
using agent_state::claude_state::TranscriptIndex;
using agent_state::codex_state::RolloutIndex;

// ---- Claude Code transcript tail -----------------------------------------

struct TranscriptTail {
  std::string text;  // the custom title, else the generated one
  std::string last_kind;
  std::optional<std::int64_t> last_at_ms;
  SessionState state = SessionState::unknown;  // working, waiting or unknown
  std::optional<std::int64_t> rate_limit_reset;
};
// Kinds after which the agent waits for the user whatever their age.
bool waiting_kind(std::string_view kind);
// Any other kind counts as working for this long after its line.
inline constexpr std::int64_t kWorkingQuietMs = 900'000;
SessionState tail_state(std::string_view kind, std::optional<std::int64_t> last_at_ms, std::int64_t now_ms);
std::optional<TranscriptTail> transcript_tail(const TranscriptIndex& index, const std::string& conversation_id,
                                              std::int64_t now_ms);

// ---- Codex turn state ----------------------------------------------------

struct LimitWindow {
  std::string kind;
  double used_percent = 0;
  std::int64_t resets_at_ms = 0;
  friend bool operator==(const LimitWindow&, const LimitWindow&) = default;
};
enum class TurnCode : std::uint8_t { Working = 0, TurnEnded = 2, NoTurnEvent = 5, NoRollout = 6 };
struct CodexTurnState {
  std::optional<std::int64_t> limit_at_ms;
  std::vector<LimitWindow> windows;
  TurnCode state = TurnCode::NoTurnEvent;
};
// Working while a turn runs, waiting once it ended; a thread without a turn
// event yet simply runs.
SessionState turn_session_state(TurnCode code);
// The thread's rollout, or without a thread the folder's newest main-thread
// rollout; its last turn event decides, however long ago it was written.
std::optional<CodexTurnState> codex_turn_state(const RolloutIndex& index, const std::string& folder,
                                               const std::optional<std::string>& thread_id);

// When the conversation's last turn ended (Unix ms).
std::optional<std::int64_t> last_turn_end(bool is_codex, const std::optional<std::string>& conversation_id,
                                          const TranscriptIndex* transcripts, const RolloutIndex* rollouts);

// ---- rate limits ---------------------------------------------------------

struct RateInfo {
  std::int64_t at_ms = 0;
  std::vector<LimitWindow> windows;
};
struct RateLimitVerdict {
  enum class Kind : std::uint8_t { None, NotLimited, Limited };
  Kind kind = Kind::None;
  std::int64_t until_ms = 0;
  std::optional<std::string> window;
  friend bool operator==(const RateLimitVerdict&, const RateLimitVerdict&) = default;
};
// A verdict only while the agent waits, the session is not starting, and the
// limit was met after the session started; the exhausted window that resets
// last (and still ahead) gives the time and its kind. The windows the agent
// reported itself, when it reported any, stand in for the files' ones.
RateLimitVerdict rate_limit_verdict(const std::optional<RateInfo>& info, bool waiting, bool starting,
                                    std::optional<std::int64_t> session_start_ms, std::int64_t now_ms,
                                    const session::AgentReport* agent = nullptr);
// The agent's own report when it was about this conversation (exact text).
const session::AgentReport* report_about(const std::optional<session::AgentStatus>& status,
                                         const std::optional<std::string>& conversation_id);
// Keeps a recorded verdict while the session waits and the fresh one is not
// "limited".
RateLimitVerdict keep_rate_limit_verdict(RateLimitVerdict fresh, const RateLimitVerdict& kept, bool waiting);
// A limit kind shown only when it is 1 to 32 of a-z, 0-9 and "_".
bool plain_limit_kind(std::string_view kind);

// ---- context window ------------------------------------------------------

using context::ContextReading;
using context::ContextSettings;
using context::model_window;

// ---- Codex sessions that show no thread yet ------------------------------

struct PendingCodex {
  std::string session;
  std::string folder;
  std::int64_t started_ms = 0;
};
struct ThreadBinding {
  std::string session;
  std::string thread_id;
  friend bool operator==(const ThreadBinding&, const ThreadBinding&) = default;
};
inline constexpr std::int64_t kStartSlackMs = 10'000;
// Rollouts written since the earliest start (less the slack), summarised.
std::vector<agent_state::codex_state::RolloutSummary> recent_rollout_summaries(
    const std::vector<std::filesystem::path>& files, std::int64_t earliest_start_ms);
// A session alone in its folder gets the newest fitting main-thread rollout
// that no session shows; two sessions in one folder get nothing.
std::vector<ThreadBinding> bind_pending_codex_sessions(const std::vector<PendingCodex>& pending,
                                                       const std::vector<std::filesystem::path>& files,
                                                       const std::vector<std::string>& known_threads);

// ---- Codex sessions that show a thread ------------------------------------

struct BoundCodex {
  std::string session;
  std::string folder;
  std::string thread_id;
  std::int64_t started_ms = 0;
};
// The owner map for the round's rollout files (thread id to the live Codex
// process holding its rollout open).
using OwnersLookup =
    std::function<std::shared_ptr<const std::map<std::string, std::uint32_t>>(const std::vector<std::filesystem::path>&)>;
// A session whose Codex process opened a newer thread moves to it; a session
// whose thread no live process holds, alone in its folder, is pinned to the
// one live rollout of that folder that no other session's process owns.
// Moves first (in session order), then pins. The owner map is asked only when
// some recent rollout could matter.
std::vector<ThreadBinding> follow_codex_threads(const std::vector<BoundCodex>& bound,
                                                const std::vector<std::filesystem::path>& files,
                                                const std::set<std::string>& claimed, const OwnersLookup& owners);

}  // namespace brisel::runner::monitor
