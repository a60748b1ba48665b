#include "runner/monitor/readings.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "agent_state/claude/transcript.hpp"
#include "agent_state/path_key.hpp"

namespace brisel::runner::monitor {

namespace cs = agent_state::claude_state;
namespace xs = agent_state::codex_state;

// ---- Claude Code transcript tail -----------------------------------------

bool waiting_kind(std::string_view k) {
  for (std::string_view w : {"interrupted", "away_summary", "turn_duration", "compact_boundary", "api_error_answer",
                             "stop_hook_summary", "rate_limit_answer"})
    if (k == w) return true;
  return false;
}

SessionState tail_state(std::string_view kind, std::optional<std::int64_t> last_at_ms, std::int64_t now_ms) {
  if (kind.empty()) return SessionState::unknown;
  if (waiting_kind(kind)) return SessionState::waiting;
  // A line time ahead of the clock counts as written just now.
  std::int64_t age = last_at_ms && now_ms > *last_at_ms ? now_ms - *last_at_ms : 0;
  return age < kWorkingQuietMs ? SessionState::working : SessionState::waiting;
}

std::optional<TranscriptTail> transcript_tail(const TranscriptIndex& index, const std::string& id,
                                              std::int64_t now_ms) {
  const auto* path = index.path_of(id);
  if (!path) return std::nullopt;
  auto s = cs::read_transcript(*path);
  if (!s || s->last_kind.empty()) return std::nullopt;
  TranscriptTail t;
  t.text = s->title();
  t.last_kind = s->last_kind;
  t.last_at_ms = s->last_kind_at;
  // The limit answer's own time is when the limit was met.
  if (t.last_kind == "rate_limit_answer" && s->last_kind_at) t.rate_limit_reset = s->last_kind_at;
  t.state = tail_state(t.last_kind, t.last_at_ms, now_ms);
  return t;
}

// ---- Codex turn state ----------------------------------------------------

std::optional<CodexTurnState> codex_turn_state(const RolloutIndex& index, const std::string& folder,
                                               const std::optional<std::string>& thread_id) {
  std::optional<xs::RolloutSummary> chosen;
  if (thread_id) {
    const auto* p = index.path_of(*thread_id);
    if (!p) return std::nullopt;
    chosen = xs::scan_rollout(*p);
    if (!chosen) return std::nullopt;
  } else {
    auto key = agent_state::canonical_path_key(folder);
    for (const auto& f : index.files()) {
      auto s = xs::scan_rollout(f);
      if (!s || s->subagent || s->cwd_key != key) continue;
      auto t = s->modified.value_or(agent_state::FileTime{});
      if (!chosen || t >= chosen->modified.value_or(agent_state::FileTime{})) chosen = std::move(s);
    }
    if (!chosen) return std::nullopt;
  }
  CodexTurnState st;
  st.limit_at_ms = chosen->limit_hit_at_ms;
  for (const auto& w : chosen->rate_limits)
    st.windows.push_back(LimitWindow{w.label.value_or(std::string()), w.used_percent, w.resets_at_ms});
  const auto& ev = chosen->last_turn_event;
  st.state = ev.empty()                ? TurnCode::NoTurnEvent
             : ev == "task_started"    ? TurnCode::Working
                                       : TurnCode::TurnEnded;
  return st;
}

SessionState turn_session_state(TurnCode code) {
  if (code == TurnCode::Working) return SessionState::working;
  if (code == TurnCode::TurnEnded) return SessionState::waiting;
  return SessionState::running;
}

std::optional<std::int64_t> last_turn_end(bool is_codex, const std::optional<std::string>& id,
                                          const TranscriptIndex* transcripts, const RolloutIndex* rollouts) {
  if (!id) return std::nullopt;
  if (is_codex) {
    const auto* p = rollouts ? rollouts->path_of(*id) : nullptr;
    if (!p) return std::nullopt;
    auto s = xs::scan_rollout(*p);
    return s ? s->last_turn_end_ms : std::nullopt;
  }
  const auto* p = transcripts ? transcripts->path_of(*id) : nullptr;
  if (!p) return std::nullopt;
  auto s = cs::read_transcript(*p);
  return s ? s->turn_end : std::nullopt;
}

// ---- rate limits ---------------------------------------------------------

bool plain_limit_kind(std::string_view k) {
  if (k.empty() || k.size() > 32) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

RateLimitVerdict rate_limit_verdict(const std::optional<RateInfo>& info, bool waiting, bool starting,
                                    std::optional<std::int64_t> start_ms, std::int64_t now_ms,
                                    const session::AgentReport* agent) {
  RateLimitVerdict v;
  if (!waiting || starting || !info) return v;
  if (start_ms && info->at_ms < *start_ms) return v;
  std::vector<LimitWindow> reported;
  if (agent && agent->rate_limits)
    for (const auto& l : *agent->rate_limits) reported.push_back(LimitWindow{l.kind, l.percent_used, l.resets_at});
  const auto& windows = reported.empty() ? info->windows : reported;
  const LimitWindow* pick = nullptr;
  bool exhausted = false;
  for (const auto& w : windows) {
    if (w.used_percent < 100.0) continue;
    exhausted = true;
    if (w.resets_at_ms > now_ms && (!pick || w.resets_at_ms >= pick->resets_at_ms)) pick = &w;
  }
  if (!exhausted) {
    v.kind = RateLimitVerdict::Kind::NotLimited;
    return v;
  }
  if (!pick) return v;
  v.kind = RateLimitVerdict::Kind::Limited;
  v.until_ms = pick->resets_at_ms;
  if (plain_limit_kind(pick->kind)) v.window = pick->kind;
  return v;
}

const session::AgentReport* report_about(const std::optional<session::AgentStatus>& status,
                                         const std::optional<std::string>& conversation_id) {
  if (!status || !status->conversation_id || !conversation_id || *status->conversation_id != *conversation_id)
    return nullptr;
  return &status->report;
}

RateLimitVerdict keep_rate_limit_verdict(RateLimitVerdict fresh, const RateLimitVerdict& kept, bool waiting) {
  if (kept.kind != RateLimitVerdict::Kind::None && waiting && fresh.kind != RateLimitVerdict::Kind::Limited)
    return kept;
  return fresh;
}

// ---- Codex sessions that show no thread yet ------------------------------

std::vector<xs::RolloutSummary> recent_rollout_summaries(const std::vector<std::filesystem::path>& files,
                                                         std::int64_t earliest_start_ms) {
  std::int64_t cut = std::max<std::int64_t>(0, earliest_start_ms - kStartSlackMs);
  std::vector<xs::RolloutSummary> out;
  for (const auto& f : files) {
    auto facts = agent_state::file_facts(f);
    if (!facts) continue;
    auto ms = agent_state::unix_ms_of(facts->modified);
    if (!ms || *ms < cut) continue;
    if (auto s = xs::scan_rollout(f)) out.push_back(std::move(*s));
  }
  return out;
}

std::vector<ThreadBinding> bind_pending_codex_sessions(const std::vector<PendingCodex>& pending,
                                                       const std::vector<std::filesystem::path>& files,
                                                       const std::vector<std::string>& known_threads) {
  if (pending.empty()) return {};
  std::int64_t earliest = pending.front().started_ms;
  for (const auto& p : pending) earliest = std::min(earliest, p.started_ms);
  auto rollouts = recent_rollout_summaries(files, earliest);
  std::set<std::string> known(known_threads.begin(), known_threads.end());
  std::map<std::string, std::vector<const PendingCodex*>> groups;
  for (const auto& p : pending) groups[agent_state::path_key(p.folder)].push_back(&p);
  std::vector<ThreadBinding> out;
  for (const auto& [key, sessions] : groups) {
    if (sessions.size() != 1) continue;
    const auto& s = *sessions.front();
    const xs::RolloutSummary* best = nullptr;
    for (const auto& r : rollouts) {
      if (r.cwd_key != key || r.subagent || known.count(r.id)) continue;
      if (r.started_ms < s.started_ms - kStartSlackMs) continue;
      if (!best || r.started_ms >= best->started_ms) best = &r;
    }
    if (best) out.push_back(ThreadBinding{s.session, best->id});
  }
  return out;
}

std::vector<ThreadBinding> follow_codex_threads(const std::vector<BoundCodex>& bound,
                                                const std::vector<std::filesystem::path>& files,
                                                const std::set<std::string>& claimed, const OwnersLookup& owners_of) {
  if (bound.empty()) return {};
  std::int64_t earliest = bound.front().started_ms;
  for (const auto& b : bound) earliest = std::min(earliest, b.started_ms);
  auto rollouts = recent_rollout_summaries(files, earliest);
  auto fits = [&](const xs::RolloutSummary& r, const BoundCodex& b) {
    return r.started_ms >= b.started_ms - kStartSlackMs && !r.subagent && !claimed.count(r.id);
  };
  bool worth_asking = false;
  for (const auto& b : bound) {
    auto key = agent_state::path_key(b.folder);
    for (const auto& r : rollouts) worth_asking = worth_asking || (r.cwd_key == key && fits(r, b));
  }
  if (!worth_asking) return {};
  auto owners_ptr = owners_of(files);
  if (!owners_ptr || owners_ptr->empty()) return {};
  const auto& owners = *owners_ptr;
  std::set<std::uint32_t> session_owners;
  for (const auto& b : bound)
    if (auto it = owners.find(b.thread_id); it != owners.end()) session_owners.insert(it->second);

  std::vector<ThreadBinding> out;
  for (const auto& b : bound) {
    auto own = owners.find(b.thread_id);
    if (own == owners.end()) continue;
    std::optional<std::int64_t> current;
    for (const auto& r : rollouts)
      if (r.id == b.thread_id) {
        current = r.started_ms;
        break;
      }
    const xs::RolloutSummary* best = nullptr;
    for (const auto& r : rollouts) {
      auto o = owners.find(r.id);
      if (o == owners.end() || o->second != own->second || r.id == b.thread_id || claimed.count(r.id) || r.subagent)
        continue;
      if (current ? r.started_ms <= *current : r.started_ms < b.started_ms - kStartSlackMs) continue;
      if (!best || r.started_ms > best->started_ms || (r.started_ms == best->started_ms && r.id >= best->id)) best = &r;
    }
    if (best) out.push_back(ThreadBinding{b.session, best->id});
  }

  std::map<std::string, std::vector<const BoundCodex*>> groups;
  for (const auto& b : bound) groups[agent_state::path_key(b.folder)].push_back(&b);
  for (const auto& [key, members] : groups) {
    const BoundCodex* loose = nullptr;
    int count = 0;
    for (const auto* b : members)
      if (!owners.count(b->thread_id)) {
        loose = b;
        ++count;
      }
    if (count != 1) continue;
    std::set<std::string> ids;
    for (const auto& r : rollouts) {
      if (r.cwd_key != key || !fits(r, *loose)) continue;
      auto o = owners.find(r.id);
      if (o == owners.end() || (!session_owners.empty() && session_owners.count(o->second))) continue;
      ids.insert(r.id);
    }
    if (ids.size() == 1) out.push_back(ThreadBinding{loose->session, *ids.begin()});
  }
  return out;
}

}  // namespace brisel::runner::monitor
