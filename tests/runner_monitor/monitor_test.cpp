#include "runner/monitor/monitor.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/detached.hpp>
#include <fstream>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/live.hpp"
#include "agent_state/claude/transcript_index.hpp"
#include "runner/pty/ids.hpp"
#include "testkit/testkit.hpp"
#include "wire/uuid.hpp"

namespace brisel::runner::monitor {
namespace {

namespace fs = std::filesystem;
namespace cs = agent_state::claude_state;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

constexpr const char* kC1 = "c1c1c1c1-0000-4000-8000-000000000001";
constexpr const char* kC2 = "c2c2c2c2-0000-4000-8000-000000000002";
// 2026-12-17T05:00:00Z, after the fixtures' transcript lines.
const runtime::Clock::wall_point kWall{std::chrono::seconds(1'797'483'600)};

// A Claude Code folder whose live record names this test process.
struct ClaudeFolder {
  testkit::TempDir dir;
  fs::path config = dir.path() / "claude";
  fs::path work = dir.path() / "work";
  std::uint32_t pid = static_cast<std::uint32_t>(::getpid());

  ClaudeFolder() { fs::create_directories(work); }
  // `extra` holds further members, each after a comma.
  void record(const std::string& conversation, const std::string& status, const std::string& version = "",
              const std::string& extra = "") {
    auto stamp = cs::process_start(pid).value_or("");
    write_file(cs::sessions_dir(config) / (std::to_string(pid) + ".json"),
               "{\"pid\":" + std::to_string(pid) + ",\"sessionId\":\"" + conversation +
                   "\",\"kind\":\"interactive\",\"status\":\"" + status +
                   "\",\"messagingSocketPath\":\"/tmp/x.sock\",\"name\":\"worker\",\"version\":\"" + version +
                   "\",\"procStart\":\"" + stamp + "\"" + extra + "}");
  }
  // `last` is a further line at its end.
  void transcript(const std::string& conversation, const std::string& last = "") {
    auto project = cs::project_folder_name(work.string()).value_or("x");
    write_file(cs::projects_dir(config) / project / (conversation + ".jsonl"),
               R"({"type":"user","uuid":"u1","timestamp":"2026-12-17T04:00:00.000Z","message":{"role":"user","content":"hi"}})"
               "\n"
               R"({"type":"assistant","uuid":"a1","parentUuid":"u1","timestamp":"2026-12-17T04:00:05.000Z","message":{"model":"claude-opus-5","usage":{"input_tokens":1000,"cache_read_input_tokens":0,"cache_creation_input_tokens":0},"content":[{"type":"text","text":"ok"}]}})"
               "\n"
               R"({"type":"system","subtype":"turn_duration","timestamp":"2026-12-17T04:00:06.000Z"})"
               "\n"
               R"({"type":"custom-title","customTitle":"Fix the parser"})"
               "\n" +
                   (last.empty() ? std::string() : last + "\n"));
    write_file(cs::history_path(config), "{\"display\":\"fix it\",\"timestamp\":1797480000000,\"project\":\"" +
                                              work.string() + "\",\"sessionId\":\"" + conversation + "\"}\n");
  }
};

struct Harness {
  // Before the pool: a probe still running when the test ends finishes first.
  boost::asio::io_context io;
  ClaudeFolder folder;
  runtime::VirtualClock clock;
  std::shared_ptr<runtime::BlockingPool> pool = std::make_shared<runtime::BlockingPool>(2);
  session::CommandQueue queue{session::kCommandQueue};
  std::shared_ptr<session::SessionHandle> handle;
  std::vector<std::string> events;
  std::vector<std::string> followed;
  int changed = 0;
  std::shared_ptr<AgentBook> book = std::make_shared<AgentBook>();
  std::shared_ptr<AgentVersionCache> versions = std::make_shared<AgentVersionCache>();
  std::atomic<int> probes{0};
  std::atomic<bool> stop{false};
  std::unique_ptr<AgentMonitor> monitor;

  Harness() {
    auto cells = std::make_shared<session::SessionCells>(clock);
    handle = std::make_shared<session::SessionHandle>(session::SessionId{1, 2, 3}, cells,
                                                      std::make_shared<session::CommandSender>(queue));
    handle->process_id = folder.pid;
    MonitorOptions o;
    o.sessions = [this] {
      MonitoredSession s;
      s.handle = handle;
      s.agent = "claude";
      s.folder = folder.work.string();
      s.prior = kC1;
      s.started_ms = 1'797'470'000'000;
      s.program = "/opt/claude/bin/claude";
      s.follow = [this](std::string id) { followed.push_back(std::move(id)); };
      return std::vector<MonitoredSession>{s};
    };
    o.claude_dir = folder.config;
    o.codex_home = folder.dir.path() / "codex";
    o.clock = &clock;
    o.pool = pool;
    o.book = book;
    o.changed = [this] { ++changed; };
    o.publish_event = [this](std::string e) { events.push_back(std::move(e)); };
    versions->probe = [this](const std::string& program) -> std::optional<std::string> {
      ++probes;
      return program == "/opt/claude/bin/claude" ? std::optional<std::string>("2.1.0") : std::nullopt;
    };
    o.versions = versions;
    o.alive = [this] { return !stop.load(); };
    monitor = std::make_unique<AgentMonitor>(std::move(o));
  }
  std::string id() const { return wire::Uuid{handle->session_id}.to_string(); }
  void round() { testkit::run(io, monitor->round()); }
  // The states the session task was told since the last call.
  std::vector<SessionState> ticks() {
    std::vector<SessionState> out;
    while (auto c = queue.try_recv())
      if (auto* t = std::get_if<session::cmd::StateTick>(&*c)) out.push_back(t->poll);
    return out;
  }
  // The times of the unread marks the session task was sent since the last call.
  std::vector<std::uint64_t> marks() {
    std::vector<std::uint64_t> out;
    while (auto c = queue.try_recv())
      if (auto* m = std::get_if<session::cmd::MarkUnread>(&*c)) out.push_back(m->at);
    return out;
  }
  std::size_t count(std::string_view kind) const {
    std::size_t n = 0;
    for (const auto& e : events) n += e.find(kind) != std::string::npos;
    return n;
  }
};

TEST(AgentMonitor, ShowsWhatTheLiveInstanceDoes) {
  Harness h;
  h.folder.transcript(kC1);
  h.folder.record(kC1, "busy");
  h.round();
  EXPECT_EQ(h.ticks(), std::vector<SessionState>{SessionState::working});
  auto f = h.book->get(h.id());
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name, "Fix the parser");
  EXPECT_EQ(f->last_prompt, "fix it");
  ASSERT_TRUE(f->link.has_value());
  EXPECT_EQ(f->link->tag, pty::instance_key("/tmp/x.sock"));
  ASSERT_TRUE(f->claude_link.has_value()) << "bound to the live instance";
  EXPECT_EQ(f->claude_link->second, h.folder.pid);
  EXPECT_EQ(h.count("\"context\""), 1u);
  EXPECT_NE(h.events.front().find("\"window_source\":\"model\""), std::string::npos) << h.events.front();
  EXPECT_EQ(h.count("\"activity\""), 1u);
  EXPECT_EQ(h.changed, 0) << "the first round has nothing to compare with";

  // Nothing changed: no events, no signal.
  h.round();
  EXPECT_EQ(h.ticks(), std::vector<SessionState>{SessionState::working});
  EXPECT_EQ(h.events.size(), 2u);
  EXPECT_EQ(h.changed, 0);

  // The instance waits now.
  h.folder.record(kC1, "idle");
  h.round();
  EXPECT_EQ(h.ticks(), std::vector<SessionState>{SessionState::waiting});
  EXPECT_EQ(h.changed, 1);
}

TEST(AgentMonitor, FollowsAClearedConversation) {
  Harness h;
  h.folder.transcript(kC1);
  h.folder.record(kC1, "idle");
  h.round();
  ASSERT_TRUE(h.book->get(h.id())->claude_link.has_value());
  // After "/clear" the same process shows a new conversation.
  h.folder.record(kC2, "idle");
  h.round();
  EXPECT_EQ(h.book->get(h.id())->conversation_id, std::optional<std::string>(kC2));
  EXPECT_EQ(h.followed, std::vector<std::string>{kC2}) << "written back where a restart reads it";
  EXPECT_EQ(h.changed, 1);
  // The new conversation has no transcript yet: the instance tells the
  // state and gives its name.
  h.ticks();
  h.round();
  EXPECT_EQ(h.ticks(), std::vector<SessionState>{SessionState::waiting});
  EXPECT_EQ(h.book->get(h.id())->name, "worker");
  // The instance ends: the binding goes, the conversation stays.
  fs::remove(cs::sessions_dir(h.folder.config) / (std::to_string(h.folder.pid) + ".json"));
  h.round();
  auto f = h.book->get(h.id());
  EXPECT_FALSE(f->claude_link.has_value());
  EXPECT_FALSE(f->link.has_value());
  EXPECT_EQ(f->conversation_id, std::optional<std::string>(kC2));
  EXPECT_EQ(h.followed.size(), 1u) << "followed once";
}

TEST(AgentMonitor, LearnsTheInstalledVersionAndMarksAnOlderRunningOne) {
  Harness h;
  h.folder.transcript(kC1);
  h.folder.record(kC1, "idle", "2.0.1");
  h.round();
  EXPECT_EQ(h.book->get(h.id())->outdated, std::nullopt) << "the installed version is not known yet";
  ASSERT_TRUE(testkit::wait_until([&] {
    h.io.poll();
    std::lock_guard lk(h.versions->mu);
    return h.versions->versions.count("/opt/claude/bin/claude") == 1 && h.versions->in_flight.empty();
  }));
  h.round();
  EXPECT_EQ(h.book->get(h.id())->outdated, std::make_optional(std::make_pair(std::string("2.0.1"), std::string("2.1.0"))));
  EXPECT_EQ(h.changed, 1);
  // The session now runs the installed version: the mark goes.
  h.folder.record(kC1, "idle", "2.1.0");
  h.round();
  EXPECT_EQ(h.book->get(h.id())->outdated, std::nullopt);
  EXPECT_GE(h.probes.load(), 1);
}

// What the agent reports about its own conversation joins the files'
// reading in the context event; a report about another conversation does
// not, and the reading that loses it is published again.
TEST(AgentMonitor, ContextEventCarriesTheAgentsOwnReport) {
  Harness h;
  h.folder.transcript(kC1);
  h.folder.record(kC1, "idle");
  session::AgentReport report;
  report.context_window = 1'000'000;
  report.bg_shells = 3;
  report.compact_at_percent = 90;
  report.compact_at_source = "settings";
  h.handle->store_agent_status(report, std::string(kC1));
  h.round();
  ASSERT_EQ(h.count("\"context\""), 1u);
  const auto first = h.events.front();
  EXPECT_NE(first.find("\"window_tokens\":1000000"), std::string::npos) << first;
  EXPECT_NE(first.find("\"window_source\":\"agent\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"bg_shells\":3"), std::string::npos) << first;
  EXPECT_NE(first.find("\"compact_at_percent\":90"), std::string::npos) << first;
  EXPECT_NE(first.find("\"compact_at_source\":\"settings\""), std::string::npos) << first;

  h.handle->store_agent_status(report, std::string(kC2));
  h.events.clear();
  h.round();
  ASSERT_EQ(h.count("\"context\""), 1u);
  EXPECT_NE(h.events.front().find("\"window_source\":\"model\""), std::string::npos) << h.events.front();
  EXPECT_EQ(h.events.front().find("bg_shells"), std::string::npos) << h.events.front();
}

TEST(AgentMonitor, InstanceWaitsUnlessTheUserTypedAfterItsDialogOpened) {
  constexpr std::int64_t since = 10'000;
  struct Case {
    InstanceWaiting w;
    std::uint64_t typed;
    bool want;
  } cases[] = {
      {InstanceWaiting::No, 0, false},
      {InstanceWaiting::Yes, 50'000, true},
      {InstanceWaiting::DialogOpen, 0, true},
      {InstanceWaiting::DialogOpen, 8'999, true},
      {InstanceWaiting::DialogOpen, 9'000, false},
      {InstanceWaiting::DialogOpen, 50'000, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(instance_waits(c.w, since, c.typed), c.want) << static_cast<int>(c.w) << " typed at " << c.typed;
}

TEST(AgentMonitor, ALimitEndsOnlyWhereItWasMetAndTheAgentStillWaits) {
  constexpr std::int64_t now = 1'000'000;
  using K = RateLimitVerdict::Kind;
  RateLimitVerdict limited{K::Limited, now, std::string("five_hour")}, later{K::Limited, now + 1, std::nullopt},
      not_limited{K::NotLimited, 0, std::nullopt}, none{};
  struct Case {
    const char* what;
    RateLimitVerdict before, after;
    bool waiting, codex, want;
  } cases[] = {
      {"limited, then no verdict", limited, none, true, false, true},
      {"limited, then not limited", limited, not_limited, true, false, true},
      {"still limited", limited, later, true, false, false},
      {"was not limited", not_limited, none, true, false, false},
      {"no longer waits", limited, none, false, false, false},
      {"reset time not reached", later, none, true, false, false},
      {"a Codex session", limited, none, true, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(limit_ended(c.before, c.after, c.waiting, now, c.codex), c.want) << c.what;
}

// Before each state report the session task learns whether the live
// instance waits (a dialog counts until the user typed after it opened) and
// whether the conversation ends in a compaction.
TEST(AgentMonitor, WritesTheWaitingFlagAndTheCompactionStamp) {
  Harness h;
  h.clock.set_wall(kWall);
  const auto wall_ms = static_cast<std::uint64_t>(runtime::now_ms(h.clock));
  auto& cells = h.handle->cells();
  h.folder.transcript(kC1);
  h.folder.record(kC1, "waiting", "",
                  ",\"waitingFor\":\"dialog open\",\"statusUpdatedAt\":" + std::to_string(wall_ms - 5'000));
  h.round();
  EXPECT_TRUE(cells.unprompted_turn.load());
  EXPECT_EQ(cells.timer_stamp.load(), 0u);

  cells.last_input.store(wall_ms - 2'000);
  h.folder.transcript(kC1, R"({"type":"system","subtype":"compact_boundary","timestamp":"2026-12-17T04:59:00.000Z"})");
  h.clock.advance(std::chrono::seconds(2));
  h.round();
  EXPECT_FALSE(cells.unprompted_turn.load()) << "the user typed after the dialog opened";
  EXPECT_EQ(cells.timer_stamp.load(), wall_ms + 2'000);

  h.folder.record(kC1, "waiting");
  h.folder.transcript(kC1);
  h.round();
  EXPECT_TRUE(cells.unprompted_turn.load());
  EXPECT_EQ(cells.timer_stamp.load(), 0u);
}

// A Claude session waits under a limit the agent reports; once the reset
// time passes the session task is told exactly once, in the first round
// without the limit, and the session keeps what the limit was.
TEST(AgentMonitor, OneNoticeWhenTheLimitAnAgentWaitsUnderEnds) {
  Harness h;
  h.clock.set_wall(kWall);
  const auto wall_ms = static_cast<std::int64_t>(runtime::now_ms(h.clock));
  h.folder.transcript(
      kC1,
      R"({"type":"assistant","uuid":"a2","isApiErrorMessage":true,"error":"rate_limit","timestamp":"2026-12-17T04:30:00.000Z","message":{"role":"assistant","content":[{"type":"text","text":"limit reached"}]}})");
  h.folder.record(kC1, "idle");
  h.handle->cells().status.set(SessionState::waiting);
  session::AgentReport report;
  report.rate_limits = std::vector<session::AgentRateLimit>{{"five_hour", 100, wall_ms + 60'000}};
  h.handle->store_agent_status(report, std::string(kC1));

  h.round();
  EXPECT_EQ(h.book->get(h.id())->verdict.kind, RateLimitVerdict::Kind::Limited);
  h.clock.advance(std::chrono::seconds(30));
  h.round();
  EXPECT_TRUE(h.marks().empty());
  int changed = h.changed;
  h.clock.advance(std::chrono::seconds(30));
  h.round();
  EXPECT_EQ(h.marks(), std::vector<std::uint64_t>{static_cast<std::uint64_t>(wall_ms + 60'000)});
  EXPECT_EQ(h.handle->limit_over(),
            std::make_optional(session::LimitOver{wall_ms + 60'000, wall_ms + 60'000, std::string("five_hour")}));
  EXPECT_EQ(h.book->get(h.id())->verdict, RateLimitVerdict{});
  EXPECT_EQ(h.changed, changed + 1);
  h.clock.advance(std::chrono::seconds(2));
  h.round();
  EXPECT_TRUE(h.marks().empty()) << "told once";
}

// A Claude Code with no live instance yet, in a folder it has not been
// told to trust, is stopped at its question: the session waits for the user.
TEST(AgentMonitor, AnUntrustedFolderWithoutALiveInstanceWaits) {
  Harness h;
  h.round();
  EXPECT_EQ(h.ticks(), std::vector<SessionState>{SessionState::waiting});
  EXPECT_TRUE(h.handle->cells().unprompted_turn.load());
  write_file(h.folder.config / ".claude.json",
             "{\"projects\":{\"" + h.folder.work.string() + "\":{\"hasTrustDialogAccepted\":true}}}");
  h.round();
  EXPECT_EQ(h.ticks(), std::vector<SessionState>{SessionState::running});
  EXPECT_FALSE(h.handle->cells().unprompted_turn.load());
  // Once the instance runs, its own status tells, whatever the trust.
  std::filesystem::remove(h.folder.config / ".claude.json");
  h.folder.record(kC1, "busy");
  h.round();
  EXPECT_EQ(h.ticks(), std::vector<SessionState>{SessionState::working});
}

TEST(AgentMonitor, RunsOneRoundPerPeriodOnTheInjectedClock) {
  Harness h;
  bool done = false;
  boost::asio::co_spawn(h.io, h.monitor->run(), [&](std::exception_ptr) { done = true; });
  auto& io = h.io;
  auto settle = [&](std::uint64_t rounds) {
    return testkit::wait_until([&] {
      io.poll();
      return h.monitor->rounds() >= rounds && h.clock.waiters() > 0;
    });
  };
  ASSERT_TRUE(settle(1));
  EXPECT_EQ(h.monitor->rounds(), 1u);
  h.clock.advance(std::chrono::milliseconds(1999));
  io.poll();
  EXPECT_EQ(h.monitor->rounds(), 1u);
  h.clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(settle(2));
  // The loop ends once the runner is gone.
  h.stop = true;
  ASSERT_TRUE(testkit::wait_until([&] {
    h.clock.advance(std::chrono::seconds(2));
    io.poll();
    return done;
  }));
}

}  // namespace
}  // namespace brisel::runner::monitor
