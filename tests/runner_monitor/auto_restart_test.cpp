#include "runner/monitor/auto_restart.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "testkit/testkit.hpp"
#include "wire/uuid.hpp"

namespace brisel::runner::monitor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string shown(const Judgement& j) {
  if (auto* p = std::get_if<RestartPlan>(&j)) return "plan " + written(*p);
  return written(std::get<RestartBlock>(j));
}

// A session that may be restarted onto Claude Code 2.1.5.
RestartSnapshot due() {
  RestartSnapshot s;
  s.word_floor = 4;
  s.updater_on = true;
  s.claude_restart_on = true;
  s.claude_versions = std::pair<std::string, std::string>("2.1.3", "2.1.5");
  s.conversation_id = "c1";
  s.process_marker = "m1";
  s.no_input_for = 600s;
  s.waiting = true;
  s.waiting_for = 400s;
  s.live_record = LiveSessionRecord{"c1", "m1", "2.1.3", true, false};
  s.word = Note{UpdaterWord{1, "c1", 5, true, {}}, 20s};
  return s;
}

TEST(RestartJudgement, FirstReasonInTheFixedOrderWins) {
  using Fn = std::function<void(RestartSnapshot&)>;
  struct Case {
    std::string name;
    Fn change;
    std::string want;
  };
  const std::string claude = "plan ClaudeCode(\"2.1.3\", \"2.1.5\")";
  std::vector<Case> cases = {
      {"due", [](RestartSnapshot&) {}, claude},
      {"both switches off", [](RestartSnapshot& s) { s.updater_on = s.claude_restart_on = false; s.ended = true; }, "Off"},
      {"nothing newer", [](RestartSnapshot& s) { s.claude_versions.reset(); }, "NotOutdated"},
      {"claude restarts off", [](RestartSnapshot& s) { s.claude_restart_on = false; }, "NotOutdated"},
      {"ended", [](RestartSnapshot& s) { s.ended = true; s.conversation_id.reset(); }, "Ended"},
      {"no conversation", [](RestartSnapshot& s) { s.conversation_id.reset(); }, "NoConversation"},
      {"held", [](RestartSnapshot& s) { s.claude_held = true; }, "Tried"},
      {"put off", [](RestartSnapshot& s) { s.claude_put_off = true; }, "PutOff"},
      {"plug-ins held, claude taken",
       [](RestartSnapshot& s) { s.plugins_outdated = true; s.plugins_held = true; }, claude},
      {"plug-ins first",
       [](RestartSnapshot& s) { s.plugins_outdated = true; }, "plan Plugins"},
      {"first put off, second held",
       [](RestartSnapshot& s) { s.plugins_outdated = s.plugins_put_off = s.claude_held = true; }, "PutOff"},
      {"first held, second put off",
       [](RestartSnapshot& s) { s.plugins_outdated = s.plugins_held = s.claude_put_off = true; }, "Tried"},
      {"not waiting", [](RestartSnapshot& s) { s.waiting = false; }, "NotWaiting"},
      {"waiting without a time", [](RestartSnapshot& s) { s.waiting_for.reset(); }, "NotWaiting"},
      {"waited 299.9 s", [](RestartSnapshot& s) { s.waiting_for = 299'900ms; }, "WaitedShort"},
      {"waited 300.0 s", [](RestartSnapshot& s) { s.waiting_for = 300s; }, claude},
      {"input 299.9 s ago", [](RestartSnapshot& s) { s.no_input_for = 299'900ms; }, "InputLately"},
      {"input 300 s ago", [](RestartSnapshot& s) { s.no_input_for = 300s; }, claude},
      {"not followed", [](RestartSnapshot& s) { s.process_marker.reset(); s.live_record.reset(); }, "NotFollowed"},
      {"record unread", [](RestartSnapshot& s) { s.live_record.reset(); }, "NoRecord(Unread)"},
      {"record missing", [](RestartSnapshot& s) { s.live_record = RecordFailure::Absent; }, "NoRecord(Missing)"},
      {"record unreadable", [](RestartSnapshot& s) { s.live_record = RecordFailure::Unreadable; }, "NoRecord(Unreadable)"},
      {"another process", [](RestartSnapshot& s) { std::get<LiveSessionRecord>(*s.live_record).proc_start = "m2"; },
       "AnotherProcess"},
      {"another conversation",
       [](RestartSnapshot& s) { std::get<LiveSessionRecord>(*s.live_record).session_id = "c2"; }, "AnotherConversation"},
      {"busy", [](RestartSnapshot& s) { std::get<LiveSessionRecord>(*s.live_record).idle = false; }, "NotIdle"},
      {"bridged", [](RestartSnapshot& s) { std::get<LiveSessionRecord>(*s.live_record).bridged = true; },
       "RemoteControl"},
      {"word unread", [](RestartSnapshot& s) { s.word.reset(); }, "NoWord(Unread)"},
      {"word too long", [](RestartSnapshot& s) { s.word = NoteFailure::TooLarge; }, "NoWord(TooLong)"},
      {"word from the future", [](RestartSnapshot& s) { s.word = NoteFailure::FromTheFuture; }, "NoWord(Future)"},
      {"word of another version", [](RestartSnapshot& s) { s.word = NoteFailure::OtherVersion; }, "NoWord(Version)"},
      {"word 150 s old", [](RestartSnapshot& s) { std::get<Note>(*s.word).age = 150s; }, claude},
      {"word 150.001 s old", [](RestartSnapshot& s) { std::get<Note>(*s.word).age = 150'001ms; }, "OldWord"},
      {"another's word", [](RestartSnapshot& s) { std::get<Note>(*s.word).word.session = "c2"; }, "AnothersWord"},
      {"no floor", [](RestartSnapshot& s) { s.word_floor.reset(); }, "Unproven"},
      {"no newer word", [](RestartSnapshot& s) { s.word_floor = 5; }, "Unproven"},
      {"taken", [](RestartSnapshot& s) { std::get<Note>(*s.word).word = UpdaterWord{1, "c1", 5, false, {"turn", "dr\"aft"}}; },
       "Taken([\"turn\", \"dr\\\"aft\"])"},
  };
  for (const auto& c : cases) {
    auto s = due();
    c.change(s);
    EXPECT_EQ(shown(judge_restart_fully(s)), c.want) << c.name;
    // The quick judgement stops before the two files.
    auto quick = shown(judge_restart(s));
    bool file_reason = std::holds_alternative<RestartPlan>(judge_restart(s)) && c.want.rfind("plan", 0) != 0;
    if (!file_reason) {
      EXPECT_EQ(quick, c.want) << c.name;
    }
  }
  RestartBlock changed = RestartBlock::of(RestartBlock::Changed);
  changed.changed = RestartPlan::claude_code("2.1.3", "2.1.6");
  EXPECT_EQ(written(changed), "Changed(ClaudeCode(\"2.1.3\", \"2.1.6\"))");
  changed.changed = RestartPlan::plugins();
  EXPECT_EQ(written(changed), "Changed(Plugins)");
}

TEST(RestartWorker, HeldOffByFailuresAndEarlierRestarts) {
  RestartWorker w;
  w.failed.insert({"failed-plugins", "plugins"});
  w.restarts["same-set"] = RestartRecord{{"linker", "updater"}, std::string("2.1.5")};
  const std::vector<std::string> now = {"linker", "updater"};
  struct Case {
    std::optional<std::string> conversation;
    std::vector<std::string> plugins;
    std::optional<std::string> to;
    bool plugins_held, claude_held;
  };
  std::vector<Case> cases = {
      {std::nullopt, now, "2.1.5", false, false},
      {"failed-plugins", now, "2.1.5", true, false},
      {"same-set", now, "2.1.5", true, true},
      {"same-set", {"updater", "linker"}, "2.1.5", false, true},
      {"same-set", {"linker"}, "2.1.6", false, false},
      {"same-set", now, std::nullopt, true, false},
      {"other", now, "2.1.5", false, false},
  };
  for (const auto& c : cases) {
    auto h = held_off(w, c.conversation, c.plugins, c.to);
    EXPECT_EQ(h.plugins, c.plugins_held) << c.conversation.value_or("none");
    EXPECT_EQ(h.claude_code, c.claude_held) << c.conversation.value_or("none");
  }
  w.failed.insert({"", "claude_code"});
  EXPECT_FALSE(held_off(w, std::nullopt, now, "2.1.5").claude_code);
}

TEST(RestartWorker, HoldsAreLoggedOncePerHoldAndForgottenWhenNoLongerDue) {
  RestartWorker w;
  auto s = due();
  auto busy = RestartBlock::of(RestartBlock::NotIdle);
  auto taken = RestartBlock::of(RestartBlock::Taken);
  taken.taken = {"turn"};
  auto taken2 = taken;
  taken2.taken = {"draft"};
  EXPECT_TRUE(note_hold(w, "a", s, busy));
  EXPECT_FALSE(note_hold(w, "a", s, busy));
  EXPECT_TRUE(note_hold(w, "a", s, taken));
  EXPECT_FALSE(note_hold(w, "a", s, taken));
  EXPECT_TRUE(note_hold(w, "a", s, taken2));
  auto typed = s;
  typed.no_input_for = 10s;
  EXPECT_FALSE(note_hold(w, "a", typed, taken2));
  EXPECT_FALSE(w.holds.count("a"));
  EXPECT_TRUE(note_hold(w, "a", s, taken2));
  EXPECT_EQ(reason_texts(std::nullopt), (std::pair<std::string, std::string>()));
  EXPECT_EQ(reason_texts(RestartPlan::plugins()), (std::pair<std::string, std::string>()));
  EXPECT_EQ(reason_texts(RestartPlan::claude_code("1", "2")), (std::pair<std::string, std::string>("1", "2")));
}

// ---- rounds on a virtual clock ---------------------------------------------------

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = ns / 1'000'000'000;
  ts[0].tv_nsec = ts[1].tv_nsec = ns % 1'000'000'000;
  ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// A virtual clock that can run a hook once, at its first wall-clock read off
// the test's own thread: the blocking job that reads a session's evidence
// makes that read, after the round took the session's input time and before
// it announces anything.
struct SlipClock : runtime::VirtualClock {
  using VirtualClock::VirtualClock;
  std::thread::id home = std::this_thread::get_id();
  std::function<void()> slip;
  mutable std::atomic<bool> armed{false};
  wall_point wall_now() const override {
    if (std::this_thread::get_id() != home && armed.exchange(false)) slip();
    return VirtualClock::wall_now();
  }
};

struct FakeSession {
  RestartCandidate c;
  session::CommandQueue queue{8};
};

struct Rounds {
  boost::asio::io_context io;
  testkit::TempDir dir;
  fs::path config = dir.path() / "claude";
  fs::path data = dir.path() / "plugins";
  SlipClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  std::shared_ptr<runtime::BlockingPool> pool = std::make_shared<runtime::BlockingPool>(2);
  std::vector<std::unique_ptr<FakeSession>> sessions;
  bool has_setup = true, updater = true, claude_restart = true, stopping = false;
  int changes = 0;
  std::vector<std::string> restarted;  // ids whose restart went through the gate
  std::vector<std::string> gate_said;
  StartAnswer::Kind answer = StartAnswer::Started;
  RestartWorker w;
  RestartHost h;

  Rounds() {
    h.plugins = [this]() -> std::optional<PluginSetup> {
      if (!has_setup) return std::nullopt;
      PluginSetup p;
      p.enabled_builtins = [] { return std::vector<std::string>{"linker", "updater"}; };
      p.updater_on = [this] { return updater; };
      p.claude_restart_on = [this] { return claude_restart; };
      p.data_folder = data;
      return p;
    };
    h.stopping = [this] { return stopping; };
    h.sessions = [this] {
      std::vector<RestartCandidate> out;
      for (auto& s : sessions) out.push_back(s->c);
      return out;
    };
    h.restart = [this](std::string id, RestartGate gate) -> boost::asio::awaitable<StartAnswer> {
      auto checked = gate();
      auto j = co_await std::move(checked);
      gate_said.push_back(shown(j));
      if (std::holds_alternative<RestartBlock>(j))
        co_return StartAnswer{StartAnswer::Declined, "the session is in use: " + shown(j), {}};
      if (answer != StartAnswer::Started) co_return StartAnswer{answer, "it did not start", {}};
      restarted.push_back(id);
      // The new program runs in the old one's place under the same id.
      auto& s = session(id);
      s.c.handle->status_record().set_note(restart_note(std::get<RestartPlan>(j)));
      co_return StartAnswer{StartAnswer::Started, {}, id};
    };
    h.changed = [this] { ++changes; };
    h.claude_dir = config;
    h.clock = &clock;
    h.pool = pool;
  }

  FakeSession& session(const std::string& id) {
    for (auto& s : sessions)
      if (s->c.id == id) return *s;
    throw std::runtime_error("no session " + id);
  }

  // A Claude Code session of conversation `conv`, its program pid bound to
  // a live idle instance, waiting since now and typed into now.
  FakeSession& add(std::uint8_t n, const std::string& conv) {
    auto s = std::make_unique<FakeSession>();
    auto cells = std::make_shared<session::SessionCells>(clock);
    session::SessionId sid{};
    sid[15] = n;
    s->c.handle = std::make_shared<session::SessionHandle>(sid, cells, std::make_shared<session::CommandSender>(s->queue));
    s->c.id = wire::Uuid{sid}.to_string();
    s->c.handle->process_id = 50'000 + n;
    s->c.bound_pid = 50'000 + n;
    s->c.bound_marker = "mark" + std::to_string(n);
    s->c.conversation_id = conv;
    s->c.claude_versions = std::pair<std::string, std::string>("2.1.3", "2.1.5");
    cells->status.set(session::SessionState::waiting);
    cells->locked([&](session::SessionCells& c) {
      c.record.waiting_since = clock.now();
      c.record.last_typed_at = clock.now();
      return 0;
    });
    record(s->c, "idle");
    sessions.push_back(std::move(s));
    return *sessions.back();
  }
  void record(const RestartCandidate& c, const std::string& status, const std::string& version = "2.1.3") {
    write_file(config / "sessions" / (std::to_string(*c.bound_pid) + ".json"),
               "{\"sessionId\":\"" + *c.conversation_id + "\",\"status\":\"" + status + "\",\"procStart\":\"" +
                   *c.bound_marker + "\",\"version\":\"" + version + "\"}");
  }
  // The updater plug-in's note, written a second ago on the virtual wall clock.
  void note(const RestartCandidate& c, std::uint64_t n, bool free = true) {
    auto path = updater_note_path(data, c.id);
    write_file(path, "{\"v\":1,\"session\":\"" + *c.conversation_id + "\",\"n\":" + std::to_string(n) +
                         ",\"free\":" + (free ? "true" : "false") + ",\"why\":[\"turn\"]}");
    set_mtime(path, clock.wall_now() - 1s);
  }
  RoundOutcome round() { return testkit::run(io, restart_round(h, w)); }
  std::optional<session::StatusRecord::Pending> pending(FakeSession& s) { return s.c.handle->status_record().pending(); }
  // Runs countdown rounds a second apart until the outcome is not Idle.
  RoundOutcome count_down(int limit = 120) {
    for (int i = 0; i < limit; ++i) {
      clock.advance(1s);
      auto out = round();
      if (out != RoundOutcome::Idle) return out;
    }
    return RoundOutcome::Idle;
  }
  // Announces the session's restart: the first note only sets the floor.
  void announce(FakeSession& s, std::uint64_t n = 1) {
    note(s.c, n);
    ASSERT_EQ(round(), RoundOutcome::Idle);
    note(s.c, n + 1);
    ASSERT_EQ(round(), RoundOutcome::Announced);
  }
};

TEST(RestartRound, AnnouncesCountsDownAndRestartsIntoTheSameConversation) {
  testkit::LogCapture logs("info");
  Rounds r;
  auto& s = r.add(1, "conv-1");
  r.clock.advance(301s);
  r.note(s.c, 1);
  // Without a plug-in set-up nothing happens at all.
  r.has_setup = false;
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  EXPECT_TRUE(r.w.word_floors.empty());
  r.has_setup = true;
  // The first note a session is judged with only sets its floor.
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  EXPECT_EQ(r.w.word_floors[s.c.id], 1u);
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  r.note(s.c, 2);
  EXPECT_EQ(r.round(), RoundOutcome::Announced);
  EXPECT_EQ(r.w.announced, s.c.id);
  auto p = r.pending(s);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->reason, "claude_code");
  EXPECT_EQ(p->left, 60s);
  EXPECT_EQ(r.changes, 1);

  // Not a second early: 59 countdown rounds go on counting.
  for (int i = 0; i < 59; ++i) {
    r.clock.advance(1s);
    r.note(s.c, 3 + i);
    ASSERT_EQ(r.round(), RoundOutcome::Idle) << i;
  }
  EXPECT_TRUE(r.restarted.empty());
  r.clock.advance(1s);
  r.note(s.c, 100);
  EXPECT_EQ(r.round(), RoundOutcome::Restarted);
  EXPECT_EQ(r.restarted, std::vector<std::string>{s.c.id});
  EXPECT_EQ(r.gate_said, std::vector<std::string>{"plan ClaudeCode(\"2.1.3\", \"2.1.5\")"});
  EXPECT_FALSE(r.pending(s));
  EXPECT_FALSE(r.w.announced);
  // The new process is checked for the version it runs.
  ASSERT_TRUE(r.w.checks.count(s.c.id));
  EXPECT_EQ(r.w.checks[s.c.id].wanted, "2.1.5");
  EXPECT_EQ(r.w.restarts["conv-1"].claude_code, "2.1.5");
  auto n = s.c.handle->status_record().note();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->second.first, "2.1.3");
  EXPECT_EQ(n->second.second, "");
  r.record(s.c, "idle", "2.1.5");
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  EXPECT_TRUE(r.w.checks.empty());
  EXPECT_EQ(s.c.handle->status_record().note()->second.second, "2.1.5");
  // The same conversation is not restarted onto the same version again.
  r.note(s.c, 200);
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  EXPECT_EQ(r.count_down(70), RoundOutcome::Idle);
  EXPECT_EQ(r.restarted.size(), 1u);
  bool logged = false;
  for (const auto& l : logs.lines()) logged = logged || l.find("restarted by itself") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(RestartRound, CountdownIsCalledOffByInputChangeAwayAndStop) {
  struct Case {
    std::string name;
    std::function<void(Rounds&, FakeSession&)> during;
    RoundOutcome want;
    bool announced_after;
  };
  std::vector<Case> cases = {
      {"input", [](Rounds& r, FakeSession& s) {
         s.c.handle->cells().locked([&](session::SessionCells& c) {
           c.record.last_typed_at = r.clock.now();
           return 0;
         });
       }, RoundOutcome::CalledOff, false},
      {"answered by the user", [](Rounds&, FakeSession& s) { s.c.handle->status_record().put_off_pending(false); },
       RoundOutcome::CalledOff, false},
      {"busy", [](Rounds& r, FakeSession& s) { r.record(s.c, "busy"); }, RoundOutcome::CalledOff, false},
      {"machine away", [](Rounds& r, FakeSession&) { r.clock.advance(5'010ms); }, RoundOutcome::CalledOff, false},
      {"wall clock jumped", [](Rounds& r, FakeSession&) { r.clock.set_wall(r.clock.wall_now() + 10s); },
       RoundOutcome::CalledOff, false},
      {"away exactly the limit", [](Rounds& r, FakeSession&) { r.clock.advance(4s); }, RoundOutcome::Idle, true},
      {"stopping", [](Rounds& r, FakeSession&) { r.stopping = true; }, RoundOutcome::CalledOff, false},
      {"session gone", [](Rounds& r, FakeSession&) { r.sessions.clear(); }, RoundOutcome::CalledOff, false},
      {"taken out by a restart request", [](Rounds&, FakeSession& s) { s.c.handle->status_record().take_pending(); },
       RoundOutcome::CalledOff, false},
      {"newer version installed",
       [](Rounds&, FakeSession& s) { s.c.claude_versions = std::pair<std::string, std::string>("2.1.3", "2.1.6"); },
       RoundOutcome::Announced, true},
  };
  for (const auto& c : cases) {
    Rounds r;
    auto& s = r.add(1, "conv-1");
    auto handle = s.c.handle;
    r.clock.advance(301s);
    r.announce(s);
    r.clock.advance(1s);
    r.note(s.c, 10);
    c.during(r, s);
    EXPECT_EQ(r.round(), c.want) << c.name;
    EXPECT_EQ(r.w.announced.has_value(), c.announced_after) << c.name;
    // A session that left the table keeps what it had; nobody shows it.
    if (c.name != "session gone") {
      EXPECT_EQ(handle->status_record().pending().has_value(), c.announced_after) << c.name;
    }
    if (c.name == "newer version installed") {
      EXPECT_EQ(handle->status_record().pending()->left, 60s);
    }
    EXPECT_TRUE(r.restarted.empty()) << c.name;
  }
}

// Input typed after the round took the session's input time but before it
// announced: the announcement is refused, nothing is shown, and the session
// waits for five quiet minutes again.
TEST(RestartRound, InputBetweenTheCheckAndTheAnnouncementStopsIt) {
  Rounds r;
  auto& s = r.add(1, "conv-1");
  r.clock.advance(301s);
  r.note(s.c, 1);
  ASSERT_EQ(r.round(), RoundOutcome::Idle);  // the first note sets the floor
  r.note(s.c, 2);
  r.clock.slip = [&] {
    s.c.handle->cells().locked([&](session::SessionCells& c) {
      c.record.last_typed_at = r.clock.now();
      return 0;
    });
  };
  r.clock.armed = true;
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  EXPECT_FALSE(r.clock.armed) << "the input did not slip in";
  EXPECT_FALSE(r.pending(s));
  EXPECT_FALSE(r.w.announced);
  EXPECT_EQ(r.changes, 0);
  r.note(s.c, 3);
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  EXPECT_FALSE(r.pending(s));
  // Five quiet minutes after that input it is announced after all.
  r.clock.advance(301s);
  r.note(s.c, 4);
  EXPECT_EQ(r.round(), RoundOutcome::Announced);
}

TEST(RestartRound, LongestWaitingFirstAndEachRestartedOnce) {
  Rounds r;
  auto& a = r.add(1, "conv-a");
  r.clock.advance(10s);
  auto& b = r.add(2, "conv-b");
  r.clock.advance(10s);
  auto& c = r.add(3, "conv-c");
  auto& shell = r.add(4, "conv-d");
  shell.c.claude_versions.reset();
  r.clock.advance(301s);
  for (auto* s : {&a, &b, &c, &shell}) r.note(s->c, 1);
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  // All three updated at once: each is announced and restarted in turn,
  // the longest waiting first, and none twice.
  for (int turn = 0; turn < 3; ++turn) {
    for (auto* s : {&a, &b, &c}) r.note(s->c, 2 + turn);
    ASSERT_EQ(r.round(), RoundOutcome::Announced) << turn;
    ASSERT_EQ(r.count_down(), RoundOutcome::Restarted) << turn;
  }
  EXPECT_EQ(r.restarted, (std::vector<std::string>{a.c.id, b.c.id, c.c.id}));
  for (auto* s : {&a, &b, &c}) r.note(s->c, 50);
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  EXPECT_EQ(r.restarted.size(), 3u);
}

TEST(RestartRound, FailedRestartIsNotTriedAgainButADeclinedOneIs) {
  for (auto kind : {StartAnswer::Failed, StartAnswer::Declined}) {
    Rounds r;
    r.answer = kind;
    auto& s = r.add(1, "conv-1");
    r.clock.advance(301s);
    r.announce(s);
    EXPECT_EQ(r.count_down(), RoundOutcome::Restarted);
    EXPECT_FALSE(r.pending(s));
    r.note(s.c, 9);
    EXPECT_EQ(r.round(), kind == StartAnswer::Failed ? RoundOutcome::Idle : RoundOutcome::Announced);
    EXPECT_EQ(r.w.failed.count({"conv-1", "claude_code"}), kind == StartAnswer::Failed ? 1u : 0u);
  }
}

TEST(RestartRound, OlderProcessAfterRestartIsNeverRestartedForItAgain) {
  testkit::LogCapture logs("warn");
  Rounds r;
  auto& s = r.add(1, "conv-1");
  r.clock.advance(301s);
  r.announce(s);
  ASSERT_EQ(r.count_down(), RoundOutcome::Restarted);
  r.record(s.c, "idle", "2.1.4");
  EXPECT_EQ(r.round(), RoundOutcome::Idle);
  EXPECT_EQ(r.w.failed.count({"conv-1", "claude_code"}), 1u);
  EXPECT_EQ(s.c.handle->status_record().note()->second.second, "");
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_NE(logs.lines()[0].find("runs=\"2.1.4\""), std::string::npos);
}

TEST(RestartRound, HoldIsLoggedOncePerChange) {
  testkit::LogCapture logs("info");
  Rounds r;
  auto& s = r.add(1, "conv-1");
  r.clock.advance(301s);
  auto count = [&] {
    int n = 0;
    for (const auto& l : logs.lines()) n += l.find("left alone") != std::string::npos;
    return n;
  };
  // The first note only sets the floor: held as Unproven.
  r.note(s.c, 1);
  r.round();
  EXPECT_EQ(count(), 1);
  for (std::uint64_t n = 2; n < 5; ++n) {
    r.note(s.c, n, false);
    EXPECT_EQ(r.round(), RoundOutcome::Idle);
  }
  EXPECT_EQ(count(), 2);
  r.record(s.c, "busy");
  r.round();
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(r.w.holds[s.c.id], RestartBlock::of(RestartBlock::NotIdle));
  // Gone from the table: forgotten, and its old note swept.
  auto path = updater_note_path(r.data, s.c.id);
  set_mtime(path, r.clock.wall_now() - 151s);
  r.sessions.clear();
  r.round();
  EXPECT_TRUE(r.w.holds.empty());
  EXPECT_TRUE(r.w.word_floors.empty());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace brisel::runner::monitor

namespace brisel::runner::monitor {
namespace {

TEST(RestartTask, FirstRoundAfterThirtySecondsThenEverySecondWhileAnnounced) {
  Rounds r;
  int rounds = 0;
  auto setup = r.h.plugins;
  r.h.plugins = [&] {
    ++rounds;
    return setup();
  };
  auto& s = r.add(1, "conv-1");
  r.clock.advance(301s);
  r.note(s.c, 1);
  bool alive = true, done = false;
  boost::asio::co_spawn(r.io, run_auto_restart(r.h, [&] { return alive; }), [&](std::exception_ptr) { done = true; });
  auto step = [&](std::chrono::seconds d) {
    ASSERT_TRUE(testkit::wait_until([&] {
      r.io.poll();
      return r.clock.waiters() == 1;
    }));
    r.clock.advance(d);
    ASSERT_TRUE(testkit::wait_until([&] {
      r.io.poll();
      return r.clock.waiters() == 1 || !alive;
    }));
  };
  step(29s);
  EXPECT_EQ(rounds, 0);
  step(1s);
  EXPECT_EQ(rounds, 1);  // the floor is set
  r.note(s.c, 2);
  step(30s);
  EXPECT_EQ(rounds, 2);
  EXPECT_TRUE(r.pending(s));  // announced by the task's own worker
  step(1s);
  EXPECT_EQ(rounds, 3);
  // The loop ends through its liveness check before the clock and pool go.
  alive = false;
  r.clock.advance(1s);
  EXPECT_TRUE(testkit::wait_until([&] {
    r.io.poll();
    return done;
  }));
}

}  // namespace
}  // namespace brisel::runner::monitor
