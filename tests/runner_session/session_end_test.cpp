#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runner/session/dump.hpp"
#include "session_rig.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::session;
using namespace brisel::runner::session::testing;
using namespace std::chrono_literals;
using S = SessionState;

namespace {
void to_working(Rig& r) { r.output("\033]0;\u280B x\a"); }
void to_waiting(Rig& r) {
  r.output("\033]0;\u280B x\a");
  r.output("\a");
}
std::optional<LastState> ended(Rig& r) {
  return r.h->cells().locked([](SessionCells& c) { return c.ended_state; });
}
}  // namespace

TEST(SessionEnd, LastStates) {
  struct Case {
    std::function<void(Rig&)> before;
    PtyExit exit;
    std::optional<LastState> want;
  };
  const std::vector<Case> cases = {
      {[](Rig&) {}, {0, true, false}, LastState::done},
      {[](Rig&) {}, {3, false, false}, LastState::failed},
      {[](Rig&) {}, {0, false, true}, LastState::dead},
      {[](Rig& r) { to_working(r); r.send(cmd::Stop{}); }, {0, true, false}, LastState::dead},
      {[](Rig& r) { to_waiting(r); r.send(cmd::Stop{}); }, {0, true, false}, LastState::idle},
      {[](Rig& r) { r.send(cmd::Stop{}); }, {0, true, false}, std::nullopt},  // Running
      {[](Rig& r) { to_working(r); r.send(cmd::Kill{}); }, {1, false, false}, LastState::dead},
      {[](Rig& r) { to_working(r); r.send(cmd::Stop{}); r.send(cmd::Release{}); }, {0, true, false},
       LastState::done},
      {[](Rig& r) { to_waiting(r); r.send(cmd::CloseConsole{brisel::runtime::oneshot<bool>().first}); },
       {0, true, false}, LastState::idle},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Rig r;
    auto v = r.attach();
    cases[i].before(r);
    drain(v.queue);
    r.exit(cases[i].exit.code, cases[i].exit.success, cases[i].exit.wait_failed);
    EXPECT_EQ(ended(r), cases[i].want) << "case " << i;
    EXPECT_TRUE(r.h->ended()) << i;
    auto items = drain(v.queue);
    auto exits = events_of<ExitEvent>(items);
    ASSERT_EQ(exits.size(), 1u) << i;
    EXPECT_EQ(exits[0].ended, cases[i].want) << i;
    EXPECT_EQ(exits[0].code, static_cast<std::int32_t>(cases[i].exit.code)) << i;
    EXPECT_EQ(events_of<StatusEvent>(items).back().state, S::dead) << i;
    EXPECT_EQ(r.status(), S::dead);
    auto end = r.h->cells().locked([](SessionCells& c) { return c.end_cell; });
    ASSERT_TRUE(end) << i;
    EXPECT_EQ(end->state, cases[i].want) << i;
  }
}

TEST(SessionEnd, StopCarriesTheUnreadMarkAndKillWritesItAtOnce) {
  {
    Rig r;
    to_waiting(r);
    r.advance(2s);  // unread now
    auto since = r.h->cells().unread_since.load();
    ASSERT_NE(since, 0u);
    auto v = r.attach();
    drain(v.queue);
    r.send(cmd::Stop{});
    EXPECT_EQ(r.pty->count<pty_cmd::End>(), 1u);
    r.exit(0, true);
    auto carried = r.h->cells().locked([](SessionCells& c) { return c.carried_alert; });
    EXPECT_EQ(carried, (std::pair<std::uint64_t, bool>{since, false}));
    auto u = events_of<UnreadEvent>(drain(v.queue));
    ASSERT_EQ(u.size(), 1u);
    EXPECT_FALSE(u[0].unread);
  }
  {
    Rig r;
    to_waiting(r);
    r.advance(2s);
    r.send(cmd::Kill{});
    EXPECT_EQ(r.pty->count<pty_cmd::Kill>(), 1u);
    auto carried = r.h->cells().locked([](SessionCells& c) { return c.carried_alert; });
    EXPECT_NE(carried.first, 0u);
  }
}

TEST(SessionEnd, UnreadTimerDueWhileKilledMarksOnlyAfterRelease) {
  Rig r;
  to_waiting(r);
  r.send(cmd::Kill{});
  r.advance(3s);
  EXPECT_EQ(r.h->cells().unread_since.load(), 0u);
  r.send(cmd::Release{});
  EXPECT_NE(r.h->cells().unread_since.load(), 0u);
  EXPECT_EQ(r.pty->count<pty_cmd::Release>(), 1u);
}

TEST(SessionEnd, ConsoleCloseAnsweredFalseChangesNothing) {
  Rig r;
  r.pty->close_answer = false;
  to_working(r);
  auto [tx, rx] = brisel::runtime::oneshot<bool>();
  r.send(cmd::CloseConsole{std::move(tx)});
  EXPECT_EQ(rx.wait_blocking(0ms), std::optional<bool>(false));
  r.exit(0, true);
  EXPECT_EQ(ended(r), LastState::done);
}

TEST(SessionEnd, ScreenChecksAfterExitAndOutputEnd) {
  {
    Rig r;
    r.output("bash: t\nmux: command not found\n");
    r.exit(127, false);
    r.out.close();
    r.settle();
    EXPECT_TRUE(r.h->cells().tmux_missing.load());
  }
  {
    Rig r;
    r.output("bash: tmux: command not found\n");
    r.exit(1, false);
    r.out.close();
    r.settle();
    EXPECT_FALSE(r.h->cells().tmux_missing.load());
  }
}

TEST(SessionEnd, DroppingEveryHandleEndsTheTaskAndWritesTheDump) {
  brisel::testkit::TempDir dir;
  SessionLaunch l;
  l.session_id = SessionId{0xd0};
  auto folder = dir.path() / "dumps";
  auto r = std::make_unique<Rig>(l, std::nullopt, [&](SessionEnv& env) {
    env.switches->raw_dump = true;
    env.config_dir = [&] { return std::optional(dir.path()); };
  });
  r->output("hello");
  r->send(cmd::ResizeView{ViewId{}, {100, 30}});  // unknown view: presence only, no size change
  auto v = r->attach(std::nullopt, 64, ViewAccess::rw, {120, 40});
  r->send(cmd::ClaimSize{v.outcome.view_id});
  auto out = r->out;
  r->h.reset();
  r->settle();
  EXPECT_TRUE(out.closed());  // the program's output has no reader any more
  std::ifstream in(folder / (hex32(l.session_id) + ".raw"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "hello" + resize_marker(120, 40));
}

TEST(StopAndWait, BoundedWaitsOnTheVirtualClock) {
  {
    // Never ends: Stop, 13 s, then Release; false.
    Rig r;
    auto fut = asio::co_spawn(r.io, stop_session_and_wait(*r.h, [] { return false; }, false, r.clock),
                              asio::use_future);
    for (int i = 0; i < 13 * 40 + 5 && fut.wait_for(0s) != std::future_status::ready; ++i) r.advance(25ms);
    ASSERT_EQ(fut.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(fut.get());
    EXPECT_EQ(r.pty->count<pty_cmd::End>(), 1u);
    EXPECT_EQ(r.pty->count<pty_cmd::Release>(), 1u);
  }
  {
    // Ends after 4 s: true, no Release.
    Rig r;
    auto fut = asio::co_spawn(r.io, stop_session_and_wait(*r.h, [] { return false; }, true, r.clock),
                              asio::use_future);
    for (int i = 0; i < 160; ++i) r.advance(25ms);
    r.exit(0, true);
    r.advance(25ms);
    ASSERT_EQ(fut.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(fut.get());
    EXPECT_EQ(r.pty->count<pty_cmd::Release>(), 0u);
    EXPECT_EQ(r.pty->count<pty_cmd::CloseConsole>(), 1u);
  }
  {
    // Runner stopping: no Release.
    Rig r;
    auto fut = asio::co_spawn(r.io, stop_session_and_wait(*r.h, [] { return true; }, false, r.clock),
                              asio::use_future);
    for (int i = 0; i < 600 && fut.wait_for(0s) != std::future_status::ready; ++i) r.advance(25ms);
    EXPECT_FALSE(fut.get());
    EXPECT_EQ(r.pty->count<pty_cmd::Release>(), 0u);
  }
}

TEST(Handle, WriteInputAfterTheTaskIsGoneOrRefused) {
  Rig r;
  r.h->cells().input_refused.store(true);
  auto f1 = asio::co_spawn(r.io, r.h->write_input("x"), asio::use_future);
  r.settle();
  EXPECT_FALSE(f1.get());
  EXPECT_EQ(r.pty->count<pty_cmd::Input>(), 0u);
  r.h->cells().input_refused.store(false);
  SessionHandle copy = *r.h;
  r.h.reset();
  r.settle();  // the copy keeps the task alive
  auto f2 = asio::co_spawn(r.io, copy.write_input("x"), asio::use_future);
  r.settle();
  EXPECT_TRUE(f2.get());
  EXPECT_EQ(r.pty->input(), "x");
  EXPECT_EQ(copy.alert_state(), (std::pair<std::uint64_t, bool>{0, false}));
}

TEST(TypedInput, ReportsAreNotTyping) {
  EXPECT_TRUE(typed_input("a"));
  EXPECT_TRUE(typed_input("\033"));
  EXPECT_TRUE(typed_input("\033[A"));
  EXPECT_FALSE(typed_input("\033[12;40R"));
  EXPECT_FALSE(typed_input("\033[?1;2c\033[I"));
  EXPECT_FALSE(typed_input("\033]11;rgb:0000/0000/0000\033\\"));
  EXPECT_TRUE(typed_input("\033[12;40Rx"));
}

// Once the runner lets a session go, its task ends and so does every view's
// queue, after what it still held: a connection reads a view until its
// queue ends, and only then lets the view (and what it keeps) go.
TEST(SessionEnd, TheLastHandleGoneEndsEveryViewQueueAfterWhatItHeld) {
  Rig r;
  auto a = r.attach();
  auto b = r.attach();
  r.output("last words");
  r.exit(0, true);
  EXPECT_FALSE(a.queue.closed());
  r.h.reset();
  r.settle();
  for (auto* v : {&a, &b}) {
    EXPECT_TRUE(v->queue.closed());
    auto items = drain(v->queue);
    EXPECT_NE(frames_text(items).find("last words"), std::string::npos);
    EXPECT_EQ(events_of<ExitEvent>(items).size(), 1u);
  }
}
