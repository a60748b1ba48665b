#include "runner/requests/agent_fields.hpp"

#include "platform/user_dirs.hpp"
#include "wire/uuid.hpp"

namespace brisel::runner::requests {

monitor::MonitoredSession monitored(const LiveSession& live) {
  monitor::MonitoredSession m;
  m.handle = std::make_shared<session::SessionHandle>(live.handle());
  m.agent = live.stored().agent;
  m.folder = live.handle().folder;
  m.prior = live.prior();
  m.program = live.stored().launch.program;
  auto carried = live.stored().origin.first_start_ms;
  m.started_ms = carried >= 1 ? carried : static_cast<std::int64_t>(live.started_ms());
  m.context = live.stored().settings.context;
  return m;
}

namespace {

// The announced restart the clients count down, and the last restart the
// runner made of the session by itself.
void restart_marks(const LiveSession& live, const std::optional<monitor::AgentFacts>& facts,
                   protocol::SessionInfo& e) {
  auto status = live.handle().status_record();
  auto pending = status.pending();
  if (pending && !live.handle().ended() && !live.restarting.load()) {
    protocol::RestartPlanned p;
    p.in_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(pending->left).count());
    p.why = pending->reason.value_or("plugins");
    if (p.why == "claude_code") {
      if (facts && facts->outdated) p.from = facts->outdated->first;
      p.to = pending->detail.value_or(std::string());
    }
    e.restart_planned = std::move(p);
  }
  if (auto note = status.note()) {
    protocol::RestartedByRunner r;
    r.at_ms = static_cast<std::int64_t>(note->first);
    r.why = note->second.first ? "claude_code" : "plugins";
    r.from = note->second.first.value_or(std::string());
    r.to = note->second.second;
    e.restarted_by_runner = std::move(r);
  }
}

// The limit the agent waited under while the session still waits since
// before it ended.
std::optional<protocol::RateLimited> limit_over_shown(const session::SessionHandle& h, std::int64_t now_ms) {
  auto over = h.limit_over();
  auto waited = h.waiting_for();
  if (!over || !waited) return std::nullopt;
  auto since = now_ms - std::chrono::duration_cast<std::chrono::milliseconds>(*waited).count();
  if (since > over->at_ms) return std::nullopt;
  return protocol::RateLimited{over->window, over->until_ms, true};
}

}  // namespace

boost::asio::awaitable<std::vector<std::string>> fill_agent_fields(const std::vector<std::shared_ptr<LiveSession>>& live,
                                                                   std::vector<protocol::SessionInfo>& entries,
                                                                   AgentListInput in) {
  std::vector<std::string> events;
  if (live.empty() || live.size() != entries.size()) co_return events;
  auto& clock = in.clock ? *in.clock : runtime::system_clock();
  monitor::RoundInput round;
  round.claude_dir = in.claude_dir;
  round.codex_home = in.codex_home;
  round.processes = monitor::system_processes();
  round.now_ms = static_cast<std::int64_t>(runtime::now_ms(clock));
  round.profile = platform::profile_dir();
  std::vector<std::optional<monitor::AgentFacts>> facts;
  for (const auto& l : live) {
    auto m = monitored(*l);
    facts.push_back(in.book ? in.book->get(wire::Uuid{l->handle().session_id}.to_string()) : std::nullopt);
    round.records.push_back(monitor::round_record(m, facts.back()));
  }
  auto records = round.records;
  monitor::ScanResult res;
  try {
    if (in.pool) {
      auto job = in.pool->run([round = std::move(round)]() mutable { return monitor::scan(std::move(round)); });
      res = co_await std::move(job);
    } else {
      res = monitor::scan(std::move(round));
    }
  } catch (const std::exception&) {
    co_return events;  // nothing found: the entries keep what they have
  }
  auto now_ms = static_cast<std::int64_t>(runtime::now_ms(clock));
  for (std::size_t i = 0; i < entries.size() && i < res.reports.size(); ++i) {
    auto& e = entries[i];
    const auto& rep = res.reports[i];
    const auto& r = records[i];
    const auto& h = live[i]->handle();
    bool ended = h.ended();
    auto state = monitor::derived_state(ended, h.cells().status.get(), rep.state);
    e.state = state;
    if (e.title.empty()) e.title = rep.text_a;
    if (e.session_name.empty()) e.session_name = rep.text_a;
    e.last_prompt = rep.text_b;
    e.agent_uuid = r.conversation_id.value_or(std::string());
    if (facts[i] && facts[i]->outdated) e.agent_outdated = true;
    restart_marks(*live[i], facts[i], e);
    if (!ended && !r.is_codex) {
      if (auto it = res.instance_marks.find(r.session); it != res.instance_marks.end()) {
        e.peer_ref = it->second.tag;
        e.peer_name = it->second.name;
      }
    }
    auto status = h.agent_status();
    const auto* own = monitor::report_about(status, rep.conversation_id);
    bool waiting = state == monitor::SessionState::waiting;
    auto verdict = monitor::rate_limit_verdict(rep.rate_info, waiting, e.starting, r.started_ms, now_ms, own);
    if (facts[i]) verdict = monitor::keep_rate_limit_verdict(verdict, facts[i]->verdict, waiting);
    if (verdict.kind == monitor::RateLimitVerdict::Kind::Limited)
      e.rate_limited = protocol::RateLimited{verdict.window, verdict.until_ms, false};
    else if (waiting)
      if (auto over = limit_over_shown(h, now_ms)) e.rate_limited = std::move(over);
    if (!e.file && rep.last_ts >= 1) events.push_back(monitor::activity_event(r.session, rep.last_ts, now_ms));
    if (auto merged = context::merge_context_reading(rep.context, own))
      events.push_back(monitor::context_event(r.session, *merged, now_ms));
  }
  co_return events;
}

}  // namespace brisel::runner::requests
