// Sessions of real programs in a pseudo-terminal, with the runner's own
// screen model; the session task's timers run on a virtual clock.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "runner/pty/spawn.hpp"
#include "runner/session/pty_link.hpp"
#include "runner/session/task.hpp"
#include "runner/session/vt_terminal.hpp"
#include "runner/vt/session_screen.hpp"
#include "session_rig.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::session;
using namespace brisel::runner::session::testing;
using namespace std::chrono_literals;
namespace pty = brisel::runner::pty;
using brisel::testkit::wait_until;

namespace {

// The program's threads may outlive a test by a little; their clock must not.
brisel::runtime::VirtualClock& vclock() {
  static auto* c = new brisel::runtime::VirtualClock();
  return *c;
}

struct Live {
  asio::io_context io;
  std::optional<SessionHandle> h;
  std::vector<Event> client_events;

  explicit Live(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {}) {
    pty::ResolvedSpawn spec;
    spec.program = argv.front();
    spec.args.assign(argv.begin() + 1, argv.end());
    for (auto& [k, v] : env) spec.env.push_back({k, v});
    auto started = pty::spawn_session_program(spec, pty::SpawnContext{});
    if (!started) throw std::runtime_error(started.error().text());
    SessionEnv se;
    se.clock = &vclock();
    se.terminal = make_vt_terminal;
    se.client_events = [this](const Event& e) { client_events.push_back(e); };
    SessionLaunch l;
    l.session_id = SessionId{0xb5, 0x01};
    h.emplace(start_session_task(io.get_executor(), link_program(std::move(*started)), l, std::move(se),
                                 std::nullopt, 2s, 1s));
  }
  ~Live() {
    if (h && !h->ended()) {
      SessionCommand k = cmd::Kill{};
      asio::co_spawn(io, h->send(std::move(k)), asio::detached);
      wait_until([&] {
        io.poll();
        return h->ended();
      });
    }
    h.reset();
    io.poll();
  }
  bool until(const std::function<bool()>& pred) {
    return wait_until([&] {
      io.poll();
      return pred();
    });
  }
  void send(SessionCommand c) { asio::co_spawn(io, h->send(std::move(c)), asio::detached); }
  Rig::Attached attach(std::optional<std::uint64_t> since = std::nullopt) {
    ViewQueue q(4096);
    auto slot = brisel::runtime::oneshot<AttachOutcome>();
    send(cmd::AttachView{since, {}, "t", {}, q, std::move(slot.first), {80, 24}, ViewKind::cli, ViewAccess::rw});
    std::optional<AttachOutcome> got;
    until([&] {
      if (slot.second.ready()) got = slot.second.wait_blocking(0ms);
      return got.has_value();
    });
    return {q, std::move(*got)};
  }
};

// Collects what a view received.
struct Seen {
  std::vector<ViewItem> items;
  void take(ViewQueue& q) {
    for (auto& i : drain(q)) items.push_back(std::move(i));
  }
  std::string text() const { return frames_text(items); }
};

std::string fixture(const char* name) { return std::string(BRISEL_SOURCE_DIR) + "/tests/fixtures/session/" + name; }

}  // namespace

TEST(LiveSession, EchoHiShowsInOutputFramesAndTheSnapshotRepaintsTheScreen) {
  Live s({"bash", "--norc", "--noprofile", "-c", "IFS= read -r line; eval \"$line\"; echo '<end>'; sleep 5"});
  auto v = s.attach();
  Seen seen;
  SessionCommand in = cmd::WriteInput{"echo hi\r"};
  s.send(std::move(in));
  ASSERT_TRUE(s.until([&] {
    seen.take(v.queue);
    return seen.text().find("\nhi\r\n<end>") != std::string::npos;
  })) << seen.text();
  // Frames: tag 0, our session id, consecutive sequence numbers.
  auto seqs = frame_seqs(seen.items);
  ASSERT_FALSE(seqs.empty());
  for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
  for (auto& i : seen.items)
    if (auto* b = std::get_if<Bytes>(&i)) {
      EXPECT_EQ((**b)[0], 0);
      EXPECT_EQ(static_cast<unsigned char>((**b)[1]), 0xb5);
    }
  // A view that attaches now gets a snapshot; fed to a fresh screen it shows
  // what the frames showed.
  auto late = s.attach();
  ASSERT_FALSE(late.outcome.snapshot.empty());
  brisel::runner::vt::SessionScreen from_frames(80, 24), from_snapshot(80, 24);
  brisel::runner::vt::screen_feed(from_frames, seen.text(), 80, 24);
  brisel::runner::vt::screen_feed(from_snapshot, late.outcome.snapshot, 80, 24);
  EXPECT_EQ(brisel::runner::vt::last_lines_text(from_snapshot, 24),
            brisel::runner::vt::last_lines_text(from_frames, 24));
  EXPECT_EQ(from_snapshot.screen().grid().pos(), from_frames.screen().grid().pos());
  // Tail mode from where the first view stands replays nothing missing.
  auto tail = s.attach(seqs.back() + 1);
  EXPECT_FALSE(tail.outcome.gap);
  EXPECT_TRUE(tail.outcome.snapshot.empty());
}

TEST(LiveSession, CursorQueriesAreAnsweredInOrder) {
  Live s({"bash", "--norc", "--noprofile", "-c",
          "stty -echo; printf 'ab\\033[6ncd\\033[6n'; IFS= read -rs -d R a; IFS= read -rs -d R b; "
          "printf '\\r\\nanswers:%s|%s\\r\\n' \"${a#*[}\" \"${b#*[}\"; sleep 5"});
  auto v = s.attach();
  Seen seen;
  ASSERT_TRUE(s.until([&] {
    seen.take(v.queue);
    return seen.text().find("answers:") != std::string::npos && seen.text().find("\r\n", seen.text().find("answers:")) != std::string::npos;
  })) << seen.text();
  EXPECT_NE(seen.text().find("answers:1;3|1;5"), std::string::npos) << seen.text();
}

TEST(LiveSession, FakeAgentWorksThenWaitsThenIsUnread) {
  Live s({"sh", fixture("fake_agent.sh")});
  auto v = s.attach();
  Seen seen;
  ASSERT_TRUE(s.until([&] { return s.h->cells().status.get() == SessionState::working; }));
  ASSERT_TRUE(s.until([&] { return s.h->cells().status.get() == SessionState::waiting; }));
  EXPECT_EQ(s.h->cells().unread_since.load(), 0u);
  vclock().advance(2s);
  ASSERT_TRUE(s.until([&] {
    seen.take(v.queue);
    auto u = events_of<UnreadEvent>(seen.items);
    return !u.empty() && u.back().unread;
  }));
  EXPECT_NE(s.h->cells().unread_since.load(), 0u);
}

TEST(LiveSession, EveryWayAProgramEnds) {
  {
    Live s({"sh", "-c", "exit 3"});
    ASSERT_TRUE(s.until([&] { return s.h->ended(); }));
    EXPECT_EQ(s.h->cells().locked([](SessionCells& c) { return c.ended_state; }), LastState::failed);
  }
  {
    Live s({"sh", "-c", "exit 0"});
    ASSERT_TRUE(s.until([&] { return s.h->ended(); }));
    EXPECT_EQ(s.h->cells().locked([](SessionCells& c) { return c.ended_state; }), LastState::done);
  }
  {
    // Killed while working: dead.
    Live s({"sh", fixture("fake_agent.sh")}, {{"FAKE_AGENT_WORK", "100"}});
    ASSERT_TRUE(s.until([&] { return s.h->cells().status.get() == SessionState::working; }));
    s.send(cmd::Kill{});
    ASSERT_TRUE(s.until([&] { return s.h->ended(); }));
    EXPECT_EQ(s.h->cells().locked([](SessionCells& c) { return c.ended_state; }), LastState::dead);
  }
  {
    // Stopped while waiting: idle.
    Live s({"sh", fixture("fake_agent.sh")}, {{"FAKE_AGENT_WORK", "0"}});
    ASSERT_TRUE(s.until([&] { return s.h->cells().status.get() == SessionState::waiting; }));
    s.send(cmd::Stop{});
    ASSERT_TRUE(s.until([&] { return s.h->ended(); }));
    EXPECT_EQ(s.h->cells().locked([](SessionCells& c) { return c.ended_state; }), LastState::idle);
  }
  {
    // Console closed gracefully: the program is hung up, no sooner than
    // ten seconds after its start (real time: the wait is long by design).
    Live s({"sh", fixture("fake_agent.sh")}, {{"FAKE_AGENT_WORK", "100"}});
    ASSERT_TRUE(s.until([&] { return s.h->cells().status.get() == SessionState::working; }));
    auto slot = brisel::runtime::oneshot<bool>();
    s.send(cmd::CloseConsole{std::move(slot.first)});
    std::optional<bool> answer;
    ASSERT_TRUE(s.until([&] {
      if (slot.second.ready()) answer = slot.second.wait_blocking(0ms);
      return answer.has_value();
    }));
    EXPECT_TRUE(*answer);
    ASSERT_TRUE(s.until([&] { return s.h->ended(); }));
    // The console went away while the agent worked: dead.
    EXPECT_EQ(s.h->cells().locked([](SessionCells& c) { return c.ended_state; }), LastState::dead);
  }
}
