#pragma once
// The pure parts of the status decision: the readings of the agent's own
// reports, which kind and effects a status move has, the tick's decision,
// and how an ended session is remembered.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/session/types.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::session {

// Who began the agent's current turn.
enum class TurnBy : std::uint8_t { Person, Bridge, Peer, Bus, Plugin, Task, Other };
TurnBy turn_by_from(const std::optional<std::string>& text);

// One usage limit the agent reports about its account.
struct AgentRateLimit {
  std::string kind;
  double percent_used = 0;
  std::int64_t resets_at = 0;  // Unix ms
  friend bool operator==(const AgentRateLimit&, const AgentRateLimit&) = default;
};

// The agent state last reported over the connector link: what the session
// task reads of its turn, and what the monitor merges into its own readings
// of the context window and the rate limits.
struct AgentReport {
  std::string phase;
  std::optional<std::uint64_t> turn_at;
  std::optional<std::string> turn_by;
  std::optional<std::uint64_t> agents;
  std::optional<std::uint64_t> forks;
  std::optional<std::uint64_t> compaction_at;
  std::int64_t at = 0;  // when the connector took the report (Unix ms)
  std::optional<std::uint64_t> context_tokens;
  std::optional<std::uint64_t> context_window;
  std::optional<std::string> model;
  std::int64_t cache_ttl_ms = 0;
  bool is_cache_ttl_known = false;
  std::optional<std::int64_t> cache_ends_at;
  std::optional<std::uint8_t> compact_at_percent;
  std::optional<std::string> compact_at_source;
  std::optional<std::vector<AgentRateLimit>> rate_limits;
  std::optional<std::uint32_t> bg_shells;
  std::optional<std::uint32_t> bg_monitors;
  std::optional<std::uint32_t> bg_workflows;
};
struct AgentStatus {
  AgentReport report;
  runtime::Clock::steady_point arrived;
  // The conversation the report was about; a report of another one (after
  // "/clear", before the agent reports again) is not merged.
  std::optional<std::string> conversation_id;
};

struct PluginTurn {
  std::uint64_t turn_at = 0;
  TurnBy turn_by = TurnBy::Other;
  bool working = false;
};
std::optional<PluginTurn> plugin_turn(const std::optional<AgentStatus>& st);

struct PluginPhase {
  std::string phase;
  bool new_turn = false;
  std::optional<std::chrono::nanoseconds> age;
};
std::optional<PluginPhase> plugin_phase(const std::optional<AgentStatus>& st, std::uint64_t started_ms,
                                        runtime::Clock::steady_point now);
bool background_work(const std::optional<AgentStatus>& st, runtime::Clock::steady_point now);
bool bridge_turn(const std::optional<AgentStatus>& st, std::uint64_t turn_boundary_ms);
PluginVerdict plugin_verdict(TitleState title, const std::optional<PluginPhase>& phase);

// Flags of a move (see step_effects).
struct StepFlags {
  bool starting = false;            // o0
  bool start_period_given = false;  // o1
  bool in_initial_period = false;   // o2
  bool ending = false;              // o3
  bool muted = false;               // o4
  bool interrupt = false;           // o6
  bool agent_state = false;         // o7
  bool bridge_turn = false;         // o8
  bool unprompted = false;          // o9
};
// Effect bits of a move.
enum : std::uint8_t {
  kArmUnread = 1 << 0,        // b0
  kArmUnreadRemote = 1 << 1,  // b1
  kWaitedInStart = 1 << 2,    // b2
  kLeftWaiting = 1 << 3,      // b3
  kClearUnread = 1 << 4,      // b4
  kRearmReminder = 1 << 5,    // b5
  kEndInitial = 1 << 6,       // b6
};
struct StepEffects {
  StepKind kind;
  std::uint8_t bits;
};
StepEffects step_effects(std::optional<SessionState> last, SessionState target, const StepFlags& f, bool unread);

struct DecideInputs {
  bool activity_from_output = false;
  bool active = false;
  bool in_initial_period = false;
  bool bell_waiting = false;
  bool background = false;
  bool plugin = false;
  TitleState title = TitleState::Unknown;
  SessionState poll = SessionState::unknown;
  std::optional<SessionState> reported;
};
struct Decision {
  SessionState decided;
  SessionState poll;
  bool keep_bell = false;
  bool background_hold = false;
};
Decision decide_state(const DecideInputs& in);

// The remembered end of a session whose end was asked for, from its state
// (latched or current); none when the state tells nothing.
std::optional<LastState> last_state_for_asked_end(std::optional<SessionState> state);
struct ExitFacts {
  bool end_asked = false;                  // stop_requested or ending
  std::optional<SessionState> state;       // latched, else the status cell's
  bool success = false;
  bool wait_failed = false;
};
std::optional<LastState> decide_last_state(const ExitFacts& f);

}  // namespace brisel::runner::session
