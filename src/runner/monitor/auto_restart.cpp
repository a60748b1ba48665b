#include "runner/monitor/auto_restart.hpp"

#include <algorithm>

#include "runner/pty/ids.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::monitor {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kTarget = "brisel_runner::auto_restart";
constexpr auto kNoteSweepAge = std::chrono::seconds(150);

std::int64_t whole_seconds(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

void quoted(std::string& out, std::string_view text) { log::append_quoted(out, text); }

const char* record_name(RestartBlock::Record r) {
  switch (r) {
    case RestartBlock::Record::Unread: return "Unread";
    case RestartBlock::Record::Missing: return "Missing";
    case RestartBlock::Record::Unreadable: return "Unreadable";
  }
  return "";
}

const char* word_name(RestartBlock::Word w) {
  switch (w) {
    case RestartBlock::Word::Unread: return "Unread";
    case RestartBlock::Word::Missing: return "Missing";
    case RestartBlock::Word::NotAFile: return "NotAFile";
    case RestartBlock::Word::TooLong: return "TooLong";
    case RestartBlock::Word::Unreadable: return "Unreadable";
    case RestartBlock::Word::Version: return "Version";
    case RestartBlock::Word::Future: return "Future";
  }
  return "";
}

constexpr const char* kBlockNames[] = {
    "Off",           "NotOutdated", "Ended",  "NoConversation", "Tried",         "PutOff",
    "NotWaiting",    "WaitedShort", "InputLately", "NotFollowed", "NoRecord",   "AnotherProcess",
    "AnotherConversation", "NotIdle", "RemoteControl", "NoWord", "OldWord", "AnothersWord",
    "Unproven",      "Taken",       "Stopping", "Changed"};

RestartBlock::Word word_kind(NoteFailure f) {
  switch (f) {
    case NoteFailure::Missing: return RestartBlock::Word::Missing;
    case NoteFailure::NotAFile: return RestartBlock::Word::NotAFile;
    case NoteFailure::TooLarge: return RestartBlock::Word::TooLong;
    case NoteFailure::Unreadable: return RestartBlock::Word::Unreadable;
    case NoteFailure::OtherVersion: return RestartBlock::Word::Version;
    case NoteFailure::FromTheFuture: return RestartBlock::Word::Future;
  }
  return RestartBlock::Word::Unreadable;
}

struct Candidate {
  RestartPlan plan;
  bool held = false;
  bool put_off = false;
};

std::vector<Candidate> candidates_of(const RestartSnapshot& s) {
  std::vector<Candidate> out;
  if (s.updater_on && s.plugins_outdated) out.push_back({RestartPlan::plugins(), s.plugins_held, s.plugins_put_off});
  if (s.claude_versions && s.claude_restart_on)
    out.push_back({RestartPlan::claude_code(s.claude_versions->first, s.claude_versions->second), s.claude_held,
                   s.claude_put_off});
  return out;
}

std::optional<RestartCandidate> find_session(const RestartHost& h, const std::string& id) {
  for (auto& s : h.sessions())
    if (s.id == id) return s;
  return std::nullopt;
}

void broadcast(const RestartHost& h) {
  if (h.changed) h.changed();
}

// Takes the session's pending restart out; tells the clients when there was one.
void take_pending(const RestartHost& h, const RestartCandidate& s) {
  if (s.handle->status_record().take_pending()) broadcast(h);
}

bool announce(const RestartWorker& w, const RestartCandidate& s, const RestartPlan& plan) {
  auto detail = plan.kind == RestartPlan::ClaudeCode ? plan.to : std::string();
  return s.handle->status_record().announce_restart(std::string(plan.kind_text()), std::move(detail), w.lead,
                                                    kRestartQuiet);
}

void stamp(const RestartHost& h, RestartWorker& w) { w.round_stamp = std::pair(h.clock->wall_now(), h.clock->now()); }

std::string hold_text(const RestartBlock& b) { return written(b); }

}  // namespace

std::string written(const RestartPlan& p) {
  if (p.kind == RestartPlan::Plugins) return "Plugins";
  std::string out = "ClaudeCode(";
  quoted(out, p.from);
  out += ", ";
  quoted(out, p.to);
  out += ")";
  return out;
}

std::string written(const RestartBlock& b) {
  std::string out = kBlockNames[b.kind];
  switch (b.kind) {
    case RestartBlock::NoRecord: out += "(" + std::string(record_name(b.record)) + ")"; break;
    case RestartBlock::NoWord: out += "(" + std::string(word_name(b.word)) + ")"; break;
    case RestartBlock::Taken: {
      out += "([";
      for (std::size_t i = 0; i < b.taken.size(); ++i) {
        if (i) out += ", ";
        quoted(out, b.taken[i]);
      }
      out += "])";
      break;
    }
    case RestartBlock::Changed: out += "(" + (b.changed ? written(*b.changed) : std::string("Plugins")) + ")"; break;
    default: break;
  }
  return out;
}

Judgement judge_restart(const RestartSnapshot& s) {
  using B = RestartBlock;
  if (!s.updater_on && !s.claude_restart_on) return B::of(B::Off);
  auto cands = candidates_of(s);
  if (cands.empty()) return B::of(B::NotOutdated);
  if (s.ended) return B::of(B::Ended);
  if (!s.conversation_id) return B::of(B::NoConversation);
  const Candidate* taken = nullptr;
  for (const auto& c : cands)
    if (!c.held && !c.put_off) {
      taken = &c;
      break;
    }
  if (!taken) return B::of(cands.front().held ? B::Tried : B::PutOff);
  if (!s.waiting || !s.waiting_for) return B::of(B::NotWaiting);
  if (whole_seconds(*s.waiting_for) < whole_seconds(kRestartQuiet)) return B::of(B::WaitedShort);
  if (whole_seconds(s.no_input_for) < whole_seconds(kRestartQuiet)) return B::of(B::InputLately);
  if (!s.process_marker) return B::of(B::NotFollowed);
  return taken->plan;
}

Judgement judge_restart_fully(const RestartSnapshot& s) {
  using B = RestartBlock;
  auto quick = judge_restart(s);
  if (std::holds_alternative<RestartBlock>(quick)) return quick;
  if (!s.live_record) {
    B b = B::of(B::NoRecord);
    b.record = B::Record::Unread;
    return b;
  }
  if (auto* f = std::get_if<RecordFailure>(&*s.live_record)) {
    B b = B::of(B::NoRecord);
    b.record = *f == RecordFailure::Absent ? B::Record::Missing : B::Record::Unreadable;
    return b;
  }
  const auto& rec = std::get<LiveSessionRecord>(*s.live_record);
  if (rec.proc_start != *s.process_marker) return B::of(B::AnotherProcess);
  if (rec.session_id != *s.conversation_id) return B::of(B::AnotherConversation);
  if (!rec.idle) return B::of(B::NotIdle);
  if (rec.bridged) return B::of(B::RemoteControl);
  if (!s.word) {
    B b = B::of(B::NoWord);
    b.word = B::Word::Unread;
    return b;
  }
  if (auto* f = std::get_if<NoteFailure>(&*s.word)) {
    B b = B::of(B::NoWord);
    b.word = word_kind(*f);
    return b;
  }
  const auto& note = std::get<Note>(*s.word);
  if (note.age > kWordMaxAge) return B::of(B::OldWord);
  if (note.word.session != *s.conversation_id) return B::of(B::AnothersWord);
  if (!s.word_floor || note.word.n <= *s.word_floor) return B::of(B::Unproven);
  if (!note.word.free) {
    B b = B::of(B::Taken);
    b.taken = note.word.why;
    return b;
  }
  return quick;
}

HeldOff held_off(const RestartWorker& w, const std::optional<std::string>& conversation,
                 const std::vector<std::string>& plugins, const std::optional<std::string>& to) {
  HeldOff out;
  if (!conversation) return out;
  auto rec = w.restarts.find(*conversation);
  out.plugins = w.failed.count({*conversation, "plugins"}) > 0 ||
                (rec != w.restarts.end() && rec->second.plugins == plugins);
  out.claude_code = w.failed.count({*conversation, "claude_code"}) > 0 ||
                    (to && rec != w.restarts.end() && rec->second.claude_code && *rec->second.claude_code == *to);
  return out;
}

bool note_hold(RestartWorker& w, const std::string& session, const RestartSnapshot& s, const RestartBlock& hold) {
  if (std::holds_alternative<RestartBlock>(judge_restart(s))) {
    w.holds.erase(session);
    return false;
  }
  auto [it, added] = w.holds.try_emplace(session, hold);
  if (added) return true;
  bool same = it->second == hold;
  it->second = hold;
  return !same;
}

std::pair<std::string, std::string> reason_texts(const std::optional<RestartPlan>& plan) {
  if (!plan || plan->kind == RestartPlan::Plugins) return {};
  return {plan->from, plan->to};
}

std::vector<RestartCandidate> candidate_order(std::vector<RestartCandidate> list) {
  std::vector<std::pair<std::optional<std::chrono::nanoseconds>, RestartCandidate>> keyed;
  keyed.reserve(list.size());
  for (auto& s : list) keyed.emplace_back(s.handle->status_record().since_optional(), std::move(s));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    return a.first && *a.first > *b.first;
  });
  std::vector<RestartCandidate> out;
  out.reserve(keyed.size());
  for (auto& [k, s] : keyed) out.push_back(std::move(s));
  return out;
}

session::SessionStatus::Note restart_note(const RestartPlan& p) {
  session::SessionStatus::Note n;
  if (p.kind == RestartPlan::ClaudeCode) n.first = p.from;
  return n;
}

asio::awaitable<RestartSnapshot> restart_snapshot(const RestartHost& h, const PluginSetup& p,
                                                  const RestartCandidate& c, std::optional<std::uint64_t> word_floor,
                                                  HeldOff held) {
  RestartSnapshot s;
  auto enabled = p.enabled_builtins();
  auto status = c.handle->status_record();
  s.word_floor = word_floor;
  s.updater_on = p.updater_on();
  s.plugins_held = held.plugins;
  s.claude_held = held.claude_code;
  s.plugins_put_off = status.pending_matches(std::nullopt, enabled);
  s.plugins_outdated = c.plugins_outdated;
  s.claude_restart_on = p.claude_restart_on();
  s.claude_versions = c.claude_versions;
  s.claude_put_off = c.claude_versions && status.pending_matches(c.claude_versions->second, {});
  s.ended = c.handle->ended();
  s.conversation_id = c.conversation_id;
  if (c.bound_pid && c.handle->process_id && *c.bound_pid == *c.handle->process_id) s.process_marker = c.bound_marker;
  s.waiting = c.handle->cells().status.get() == session::SessionState::waiting;
  s.waiting_for = status.since_optional();
  s.no_input_for = status.since();
  if (std::holds_alternative<RestartBlock>(judge_restart(s)) || !c.handle->process_id) co_return s;

  using Evidence = std::pair<LiveRecordReading, NoteRead>;
  std::function<Evidence()> job = [config = h.claude_dir, pid = *c.handle->process_id,
                                   note = updater_note_path(p.data_folder, c.id), clock = h.clock] {
    auto record = read_live_session_record(config, pid);
    return Evidence{std::move(record), read_note(note, clock->wall_now())};
  };
  try {
    auto got = co_await h.pool->run(std::move(job));
    s.live_record = std::move(got.first);
    s.word = std::move(got.second);
  } catch (...) {
    s.live_record = RecordFailure::Absent;
    s.word = NoteFailure::Unreadable;
  }
  co_return s;
}

asio::awaitable<Recheck> recheck_announced_restart(const RestartHost& h, const PluginSetup& p, const RestartWorker& w,
                                                   const RestartCandidate& c, std::optional<RestartPlan> announced) {
  if (h.stopping()) co_return Recheck{true, RestartBlock::of(RestartBlock::Stopping)};
  std::optional<std::string> to;
  if (c.claude_versions) to = c.claude_versions->second;
  auto held = held_off(w, c.conversation_id, p.enabled_builtins(), to);
  std::optional<std::uint64_t> floor;
  if (auto it = w.word_floors.find(c.id); it != w.word_floors.end()) floor = it->second;
  auto snap = co_await restart_snapshot(h, p, c, floor, held);
  auto j = judge_restart_fully(snap);
  if (std::holds_alternative<RestartBlock>(j)) co_return Recheck{true, std::move(j)};
  bool changed = announced && std::get<RestartPlan>(j) != *announced;
  co_return Recheck{changed, std::move(j)};
}

namespace {

// After a restart by itself: what the new session is checked for, and what
// the conversation was restarted with, so it is not restarted for it again.
void keep_records(const RestartHost& h, const PluginSetup& p, RestartWorker& w, const RestartCandidate& old,
                  const RestartPlan& plan, const std::string& conversation, const std::string& new_id) {
  std::optional<std::string> wanted;
  if (plan.kind == RestartPlan::ClaudeCode) wanted = plan.to;
  else if (old.claude_versions) wanted = old.claude_versions->second;
  auto plugins = p.enabled_builtins();
  auto recorded = wanted;
  if (!recorded)
    if (auto it = w.restarts.find(conversation); it != w.restarts.end()) recorded = it->second.claude_code;
  if (wanted) w.checks[new_id] = VersionCheck{conversation, *wanted};
  RestartRecord rec{plugins, recorded};
  if (auto fresh = find_session(h, new_id); fresh && fresh->conversation_id && *fresh->conversation_id != conversation)
    w.restarts[*fresh->conversation_id] = rec;
  w.restarts[conversation] = std::move(rec);
}

asio::awaitable<RoundOutcome> handle_announced(const RestartHost& h, const PluginSetup& p, RestartWorker& w) {
  auto id = *w.announced;
  auto found = find_session(h, id);
  if (!found) {
    w.announced.reset();
    co_return RoundOutcome::CalledOff;
  }
  auto c = std::move(*found);
  auto pending = c.handle->status_record().pending();
  if (!pending) {
    w.announced.reset();
    co_return RoundOutcome::CalledOff;
  }
  // Away check: a machine that slept or stalled breaks the countdown.
  if (auto st = std::exchange(w.round_stamp, std::nullopt)) {
    auto mono = h.clock->now() - st->second;
    auto wall = std::max(std::chrono::system_clock::duration::zero(), h.clock->wall_now() - st->first);
    auto gap = std::max<std::chrono::nanoseconds>(mono, wall);
    if (gap > w.away_limit) {
      log::info(kTarget, "the announced restart is off: the machine was away meanwhile", {log::text("session", id)});
      w.announced.reset();
      take_pending(h, c);
      co_return RoundOutcome::CalledOff;
    }
  }
  std::optional<RestartPlan> was = w.announced_plan.value_or(RestartPlan::plugins());
  auto check = co_await recheck_announced_restart(h, p, w, c, was);
  if (auto* block = std::get_if<RestartBlock>(&check.judgement)) {
    log::info(kTarget, "the announced restart is off", {log::text("session", id), log::display("hold", hold_text(*block))});
    w.announced.reset();
    take_pending(h, c);
    co_return RoundOutcome::CalledOff;
  }
  auto plan = std::get<RestartPlan>(check.judgement);
  if (check.changed) {
    auto [from, to] = reason_texts(plan);
    if (announce(w, c, plan)) {
      log::info(kTarget, "the announced restart is for something else now: announced anew",
                {log::text("session", id), log::display("was", was->kind_text()), log::display("why", plan.kind_text()),
                 log::text("from", from), log::text("to", to)});
      w.announced_plan = plan;
      stamp(h, w);
      broadcast(h);
      co_return RoundOutcome::Announced;
    }
    log::info(kTarget, "the announced restart is off: it is for something else now, and the session got input",
              {log::text("session", id), log::display("was", was->kind_text())});
    w.announced.reset();
    take_pending(h, c);
    co_return RoundOutcome::CalledOff;
  }
  if (pending->left > std::chrono::nanoseconds::zero()) {
    stamp(h, w);
    co_return RoundOutcome::Idle;
  }

  // Carry the restart out; the restart asks the gate once more just before
  // it touches the old program.
  auto conversation = c.conversation_id.value_or(std::string());
  RestartGate gate = [&h, &p, &w, c, plan]() -> asio::awaitable<Judgement> {
    std::optional<RestartPlan> expected = plan;
    auto again = co_await recheck_announced_restart(h, p, w, c, expected);
    if (auto* b = std::get_if<RestartBlock>(&again.judgement)) co_return *b;
    if (again.changed) {
      RestartBlock b = RestartBlock::of(RestartBlock::Changed);
      b.changed = std::get<RestartPlan>(again.judgement);
      co_return b;
    }
    co_return again.judgement;
  };
  auto restarting = h.restart(id, std::move(gate));
  auto answer = co_await std::move(restarting);
  switch (answer.kind) {
    case StartAnswer::Started:
      log::info(kTarget, "restarted by itself",
                {log::text("session", id), log::text("new", answer.new_id), log::text("conversation", conversation)});
      keep_records(h, p, w, c, plan, conversation, answer.new_id);
      break;
    case StartAnswer::Failed:
      log::warn(kTarget, "the restart by itself failed; not tried again for it while the runner runs",
                {log::text("session", id), log::text("conversation", conversation), log::text("why", answer.text)});
      w.failed.insert({conversation, std::string(plan.kind_text())});
      break;
    case StartAnswer::Declined:
      log::info(kTarget, "not restarted by itself after all",
                {log::text("session", id), log::text("conversation", conversation), log::text("why", answer.text)});
      break;
  }
  w.announced.reset();
  c.handle->status_record().take_pending();
  broadcast(h);
  co_return RoundOutcome::Restarted;
}

// The new processes of earlier restarts: one that runs an older Claude Code
// than asked is never restarted for it again.
asio::awaitable<void> check_earlier_restarts(const RestartHost& h, RestartWorker& w) {
  std::vector<RestartCandidate> listed;
  for (auto& s : h.sessions())
    if (w.checks.count(s.id)) listed.push_back(std::move(s));
  std::erase_if(w.checks, [&](const auto& kv) {
    auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& s) { return s.id == kv.first; });
    return it == listed.end() || it->closing;
  });
  for (const auto& s : listed) {
    auto entry = w.checks.find(s.id);
    if (entry == w.checks.end() || !s.bound_pid) continue;
    std::function<LiveRecordReading()> job = [config = h.claude_dir, pid = *s.bound_pid] {
      return read_live_session_record(config, pid);
    };
    std::optional<LiveRecordReading> got;
    try {
      got = co_await h.pool->run(std::move(job));
    } catch (...) {
    }
    auto* rec = got ? std::get_if<LiveSessionRecord>(&*got) : nullptr;
    if (!rec) continue;
    auto check = entry->second;
    w.checks.erase(entry);
    auto runs = pty::parse_version(rec->version);
    auto wanted = pty::parse_version(check.wanted);
    if (!runs || !wanted) continue;
    if (*runs < *wanted) {
      log::warn(kTarget,
                "restarted onto a newer Claude Code, but the new process runs an older one: it runs another Claude "
                "Code than the runner asked; not restarted for it again while the runner runs",
                {log::text("session", s.id), log::text("conversation", check.conversation),
                 log::text("runs", rec->version), log::text("wanted", check.wanted)});
      w.failed.insert({check.conversation, "claude_code"});
    } else {
      auto status = s.handle->status_record();
      auto note = status.note();
      if (note && note->second.first) {
        status.set_note_detail(runs->text());
        broadcast(h);
      }
    }
  }
}

}  // namespace

asio::awaitable<RoundOutcome> restart_round(const RestartHost& h, RestartWorker& w) {
  auto setup = h.plugins ? h.plugins() : std::nullopt;
  if (!setup) co_return RoundOutcome::Idle;
  const PluginSetup& p = *setup;
  if (h.stopping()) {
    auto was = std::exchange(w.announced, std::nullopt);
    if (!was) co_return RoundOutcome::Idle;
    if (auto s = find_session(h, *was)) take_pending(h, *s);
    co_return RoundOutcome::CalledOff;
  }
  if (w.announced) co_return co_await handle_announced(h, p, w);

  if (!w.checks.empty()) co_await check_earlier_restarts(h, w);

  // Tidying: the tables forget sessions that left, and the notes of
  // sessions that ended or left are swept once old enough.
  auto all = h.sessions();
  std::set<std::string> present, keep;
  for (const auto& s : all) {
    present.insert(s.id);
    if (!s.handle->ended()) keep.insert(s.id);
  }
  std::erase_if(w.word_floors, [&](const auto& kv) { return !present.count(kv.first); });
  std::erase_if(w.holds, [&](const auto& kv) { return !present.count(kv.first); });
  std::function<void()> sweep = [folder = updater_notes_folder(p.data_folder), keep, now = h.clock->wall_now()] {
    sweep_notes(folder, keep, now, kNoteSweepAge);
  };
  try {
    co_await h.pool->run(std::move(sweep));
  } catch (...) {
  }

  auto enabled = p.enabled_builtins();
  for (auto& c : candidate_order(std::move(all))) {
    if (c.closing) continue;
    std::optional<std::string> to;
    if (c.claude_versions) to = c.claude_versions->second;
    auto held = held_off(w, c.conversation_id, enabled, to);
    std::optional<std::uint64_t> floor;
    if (auto it = w.word_floors.find(c.id); it != w.word_floors.end()) floor = it->second;
    auto snap = co_await restart_snapshot(h, p, c, floor, held);
    if (snap.word)
      if (auto* note = std::get_if<Note>(&*snap.word)) w.word_floors.try_emplace(c.id, note->word.n);
    auto j = judge_restart_fully(snap);
    if (auto* hold = std::get_if<RestartBlock>(&j)) {
      log::emit(log::Level::Trace, kTarget, "not restarted by itself",
                {log::text("session", c.id), log::display("hold", hold_text(*hold))});
      if (note_hold(w, c.id, snap, *hold))
        log::info(kTarget, "left alone, but not restarted by itself: Claude Code or its plugin holds it",
                  {log::text("session", c.id), log::text("conversation", c.conversation_id.value_or("")),
                   log::display("hold", hold_text(*hold))});
      continue;
    }
    const auto& plan = std::get<RestartPlan>(j);
    w.holds.erase(c.id);
    if (!announce(w, c, plan)) {
      log::emit(log::Level::Trace, kTarget, "not restarted by itself: it got input meanwhile", {log::text("session", c.id)});
      continue;
    }
    const Note* note = snap.word ? std::get_if<Note>(&*snap.word) : nullptr;
    auto [from, to_text] = reason_texts(plan);
    log::info(kTarget,
              "announcing the restart of a session: it has older plugins or runs an older Claude Code, waits, got no "
              "input, its plugin says it is free and Claude Code says it is idle",
              {log::text("session", c.id), log::text("conversation", c.conversation_id.value_or("")),
               log::num("waiting_s", snap.waiting_for ? whole_seconds(*snap.waiting_for) : 0),
               log::num("no_input_s", whole_seconds(snap.no_input_for)), log::unum("word_n", note ? note->word.n : 0),
               log::num("word_age_s", note ? whole_seconds(note->age) : 0), log::num("in_s", whole_seconds(w.lead)),
               log::display("why", plan.kind_text()), log::text("from", from), log::text("to", to_text)});
    w.announced = c.id;
    w.announced_plan = plan;
    stamp(h, w);
    broadcast(h);
    co_return RoundOutcome::Announced;
  }
  co_return RoundOutcome::Idle;
}

asio::awaitable<void> run_auto_restart(RestartHost h, std::function<bool()> alive) {
  RestartWorker w;
  while (alive()) {
    auto pause = w.announced ? std::chrono::nanoseconds(1s) : std::chrono::nanoseconds(30s);
    co_await h.clock->sleep_for(pause);
    if (!alive()) co_return;
    co_await restart_round(h, w);
  }
}

}  // namespace brisel::runner::monitor
