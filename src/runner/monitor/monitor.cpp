#include "runner/monitor/monitor.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/user_dirs.hpp"
#include "protocol/events.hpp"
#include "runner/monitor/flag_probe.hpp"
#include "runtime/log.hpp"
#include "wire/uuid.hpp"

namespace brisel::runner::monitor {

namespace {
constexpr std::string_view kTarget = "brisel_runner::claude_monitor";

std::string id_text(const session::SessionId& id) { return wire::Uuid{id}.to_string(); }

std::optional<wire::Uuid> uuid_of(const std::string& text) {
  auto u = wire::Uuid::parse(text);
  if (!u) return std::nullopt;
  return *u;
}
}  // namespace

std::optional<AgentFacts> AgentBook::get(const std::string& session) const {
  std::lock_guard lk(mu_);
  auto it = facts_.find(session);
  if (it == facts_.end()) return std::nullopt;
  return it->second;
}

void AgentBook::put(const std::string& session, AgentFacts f) {
  std::lock_guard lk(mu_);
  facts_[session] = std::move(f);
}

void AgentBook::keep_only(const std::set<std::string>& sessions) {
  std::lock_guard lk(mu_);
  std::erase_if(facts_, [&](const auto& kv) { return !sessions.count(kv.first); });
}

RoundRecord round_record(const MonitoredSession& s, const std::optional<AgentFacts>& facts) {
  const auto& h = *s.handle;
  RoundRecord r;
  r.session = id_text(h.session_id);
  r.program = s.program;
  r.folder = s.folder;
  r.conversation_id = facts && facts->conversation_id ? facts->conversation_id : s.prior;
  if (r.conversation_id && r.conversation_id->empty()) r.conversation_id.reset();
  r.live = !h.ended();
  r.pid = h.process_id;
  if (r.live) r.pid_start = h.process_started_at;
  if (s.started_ms > 0) r.started_ms = s.started_ms;
  if (facts) r.claude_link = facts->claude_link;
  r.is_codex = s.agent && *s.agent == "codex";
  r.is_claude = s.agent && *s.agent == "claude";
  r.context = s.context;
  return r;
}

SessionState derived_state(bool ended, SessionState own, std::optional<SessionState> reported) {
  if (ended) return SessionState::dead;
  SessionState s = own;
  if (s == SessionState::dead || s == SessionState::unknown) s = reported.value_or(SessionState::unknown);
  return s == SessionState::unknown ? SessionState::running : s;
}

bool instance_waits(InstanceWaiting w, std::int64_t waiting_since_ms, std::uint64_t last_typed_ms) {
  switch (w) {
    case InstanceWaiting::No:
      return false;
    case InstanceWaiting::Yes:
      return true;
    case InstanceWaiting::DialogOpen:
      break;
  }
  auto typed = static_cast<std::int64_t>(std::min<std::uint64_t>(last_typed_ms, INT64_MAX));
  return !(typed >= 1 && typed >= waiting_since_ms - 1'000);
}

bool limit_ended(const RateLimitVerdict& before, const RateLimitVerdict& now, bool waiting, std::int64_t now_ms,
                 bool codex) {
  using K = RateLimitVerdict::Kind;
  return before.kind == K::Limited && now.kind != K::Limited && waiting && now_ms >= before.until_ms && !codex;
}

std::string context_event(const std::string& session, const ContextReading& r, std::int64_t now_ms) {
  protocol::event::Context e;
  if (auto u = uuid_of(session)) e.session_id = *u;
  e.used_tokens = r.used_tokens;
  e.window_tokens = r.window_tokens;
  e.at = r.at;
  e.model = r.model;
  e.window_source = r.window_source;
  e.compact_tokens = r.compact_tokens;
  if (r.cache) {
    e.cache_at_ms = r.cache->first;
    e.cache_ttl_s = r.cache->second;
  }
  e.now_ms = now_ms;
  e.compact_at_percent = r.compact_at_percent;
  e.compact_at_source = r.compact_at_source;
  e.bg_shells = r.bg_shells;
  e.bg_monitors = r.bg_monitors;
  e.bg_workflows = r.bg_workflows;
  e.agents = r.agents;
  e.forks = r.forks;
  return protocol::write_event(protocol::Event{std::move(e)});
}

std::string activity_event(const std::string& session, std::int64_t last_ts, std::int64_t now_ms) {
  protocol::event::Activity e;
  if (auto u = uuid_of(session)) e.session_id = *u;
  e.last_ts = last_ts;
  e.now_ms = now_ms;
  return protocol::write_event(protocol::Event{std::move(e)});
}

std::optional<std::string> probe_version(const std::string& program) {
  auto answer = probe_cache().program_output(program, "--version");
  if (!answer) return std::nullopt;
  auto word = version_word(*answer);
  if (!word) return std::nullopt;
  return std::string(*word);
}

AgentMonitor::AgentMonitor(MonitorOptions o) : o_(std::move(o)) {
  if (!o_.clock) o_.clock = &runtime::system_clock();
  if (!o_.book) o_.book = std::make_shared<AgentBook>();
  if (!o_.processes.table) o_.processes = system_processes();
  if (!o_.versions) o_.versions = std::make_shared<AgentVersionCache>();
  if (!o_.versions->probe) o_.versions->probe = probe_version;
}

boost::asio::awaitable<void> AgentMonitor::round() {
  ++rounds_;
  auto sessions = o_.sessions ? o_.sessions() : std::vector<MonitoredSession>{};
  std::set<std::string> ids;
  for (const auto& s : sessions) ids.insert(id_text(s.handle->session_id));
  o_.book->keep_only(ids);
  if (sessions.empty()) {
    if (previous_ && !previous_->empty() && o_.changed) o_.changed();
    previous_ = std::map<std::string, Record>{};
    previous_marks_ = std::map<std::string, LiveLink>{};
    co_return;
  }
  RoundInput in;
  in.claude_dir = o_.claude_dir;
  in.codex_home = o_.codex_home;
  in.processes = o_.processes;
  in.carried = std::move(carried_);
  carried_ = {};
  in.versions = o_.versions;
  in.now_ms = static_cast<std::int64_t>(runtime::now_ms(*o_.clock));
  in.profile = platform::profile_dir();
  std::vector<std::optional<AgentFacts>> facts;
  for (const auto& s : sessions) {
    facts.push_back(o_.book->get(id_text(s.handle->session_id)));
    in.records.push_back(round_record(s, facts.back()));
  }
  auto records = in.records;
  ScanResult res;
  try {
    auto job = o_.pool->run([in = std::move(in)]() mutable { return scan(std::move(in)); });
    res = co_await std::move(job);
  } catch (const std::exception& e) {
    log::warn(kTarget, "agent scan failed; the round goes on without findings", {{"error", e.what()}});
    res = ScanResult{};
  }
  carried_ = std::move(res.carried);

  // Versions of the programs sessions run, learned in the background.
  auto ex = co_await boost::asio::this_coro::executor;
  for (const auto& path : res.program_paths) {
    {
      std::lock_guard lk(o_.versions->mu);
      if (!o_.versions->in_flight.insert(path).second) continue;
    }
    auto probe = [](std::shared_ptr<runtime::BlockingPool> pool, std::shared_ptr<AgentVersionCache> cache,
                    std::string path) -> boost::asio::awaitable<void> {
      std::optional<std::string> v;
      try {
        auto job = pool->run([cache, path] { return cache->probe(path); });
        v = co_await std::move(job);
      } catch (const std::exception&) {
      }
      std::lock_guard lk(cache->mu);
      if (v) cache->versions[path] = *v;
      cache->in_flight.erase(path);
    };
    boost::asio::co_spawn(ex, probe(o_.pool, o_.versions, path), boost::asio::detached);
  }

  // Conversation moves and bindings go into the book first.
  std::map<std::string, AgentFacts> next;
  bool outdated_changed = false;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    AgentFacts f = facts[i].value_or(AgentFacts{});
    if (!f.conversation_id) f.conversation_id = records[i].conversation_id;
    if (auto it = res.agent_outdated.find(records[i].session); it != res.agent_outdated.end()) {
      if (f.outdated != it->second) outdated_changed = true;
      f.outdated = it->second;
    }
    next[records[i].session] = std::move(f);
  }
  // A followed conversation is also written back where a restart and the
  // list of open sessions read the session's conversation.
  bool followed = false;
  auto follow = [&](const std::string& session, const std::string& conversation) {
    followed = true;
    for (const auto& s : sessions)
      if (s.follow && id_text(s.handle->session_id) == session) s.follow(conversation);
  };
  for (const auto& c : res.claude_changes) {
    if (auto* n = std::get_if<change::NewConversation>(&c)) {
      auto& f = next[n->session];
      std::vector<log::Field> fields{log::text("session", n->session)};
      if (f.conversation_id) fields.push_back(log::text("from", *f.conversation_id));
      fields.push_back(log::text("to", n->conversation_id));
      log::info(kTarget, "claude session moved to a new id (/clear)", std::move(fields));
      f.conversation_id = n->conversation_id;
      follow(n->session, n->conversation_id);
    } else if (auto* b = std::get_if<change::Bound>(&c)) {
      next[b->session].claude_link = std::make_pair(b->marker, b->pid);
    } else if (auto* g = std::get_if<change::Gone>(&c)) {
      next[g->session].claude_link.reset();
    }
  }
  for (const auto& p : res.codex_pins) {
    auto& f = next[p.session];
    if (f.conversation_id == p.thread_id) continue;
    if (f.conversation_id)
      log::info(kTarget, "codex session moved to a new thread",
                {log::text("session", p.session), log::text("from", *f.conversation_id), log::text("thread", p.thread_id)});
    else
      log::info(kTarget, "codex session pinned to its thread",
                {log::text("session", p.session), log::text("thread", p.thread_id)});
    f.conversation_id = p.thread_id;
    follow(p.session, p.thread_id);
  }

  auto now_ms = static_cast<std::int64_t>(runtime::now_ms(*o_.clock));
  std::map<std::string, Record> round_records;
  std::map<std::string, ContextReading> contexts;
  std::map<std::string, std::int64_t> activity;
  for (std::size_t i = 0; i < sessions.size() && i < res.reports.size(); ++i) {
    const auto& s = sessions[i];
    const auto& rep = res.reports[i];
    const auto& id = records[i].session;
    auto& f = next[id];
    if (rep.last_ts >= 1) activity[id] = rep.last_ts;
    auto& cells = s.handle->cells();
    // The session task reads both before it takes the state below.
    cells.unprompted_turn.store(instance_waits(rep.instance_waiting, rep.waiting_since, cells.last_input.load()));
    cells.timer_stamp.store(rep.compacted ? std::max<std::uint64_t>(runtime::now_ms(*o_.clock), 1) : 0);
    // Only agent sessions hear from the monitor; a shell's state is its own.
    if (rep.state && s.agent) {
      session::cmd::StateTick tick;
      tick.interval = o_.period;
      tick.interrupt = rep.state_flag;
      tick.poll = *rep.state;
      session::SessionCommand command{std::move(tick)};
      auto sent = s.handle->send(std::move(command));
      co_await std::move(sent);
    }
    auto status = s.handle->agent_status();
    const auto* own = report_about(status, rep.conversation_id);
    bool ended = s.handle->ended();
    auto state = derived_state(ended, cells.status.get(), rep.state);
    bool waiting = state == SessionState::waiting;
    auto fresh = rate_limit_verdict(rep.rate_info, waiting, cells.starting.load() && !ended,
                                    records[i].started_ms, now_ms, own);
    if (previous_)
      if (auto it = previous_->find(id); it != previous_->end() &&
          limit_ended(it->second.verdict, fresh, waiting, now_ms, s.agent && *s.agent == "codex")) {
        auto at = static_cast<std::int64_t>(std::max<std::uint64_t>(runtime::now_ms(*o_.clock), 1));
        const auto& was = it->second.verdict;
        s.handle->set_limit_over(session::LimitOver{at, was.until_ms, was.window});
        session::SessionCommand note{session::cmd::MarkUnread{static_cast<std::uint64_t>(at)}};
        auto sent = s.handle->send(std::move(note));
        co_await std::move(sent);
      }
    f.verdict = fresh;
    f.name = rep.text_a;
    f.last_prompt = rep.text_b;
    if (auto it = res.instance_marks.find(id); it != res.instance_marks.end()) f.link = it->second;
    else f.link.reset();
    round_records[id] = Record{rep.text_a, rep.text_b, rep.state, fresh};
    if (auto merged = context::merge_context_reading(rep.context, own)) contexts[id] = std::move(*merged);
  }
  for (auto& [id, f] : next) o_.book->put(id, std::move(f));

  if (o_.publish_event) {
    for (const auto& [id, r] : contexts) {
      auto it = published_context_.find(id);
      if (it == published_context_.end() || !(it->second == r)) o_.publish_event(context_event(id, r, now_ms));
    }
    for (const auto& [id, ts] : activity) {
      auto it = published_activity_.find(id);
      if (it == published_activity_.end() || it->second != ts) o_.publish_event(activity_event(id, ts, now_ms));
    }
  }
  published_context_ = std::move(contexts);
  published_activity_ = std::move(activity);
  bool signal = (previous_ && *previous_ != round_records) || outdated_changed || followed;
  if (previous_marks_ && *previous_marks_ != res.instance_marks) signal = true;
  previous_ = std::move(round_records);
  previous_marks_ = std::move(res.instance_marks);
  if (signal && o_.changed) o_.changed();
}

boost::asio::awaitable<void> AgentMonitor::run() {
  auto next = o_.clock->now();
  while (!o_.alive || o_.alive()) {
    auto one = round();
    co_await std::move(one);
    next += o_.period;
    // Rounds missed while one ran long are made up at once.
    auto wait = o_.clock->sleep_until(next);
    co_await std::move(wait);
  }
}

}  // namespace brisel::runner::monitor
