#include <gtest/gtest.h>

#include "session_rig.hpp"

using namespace brisel::runner::session;
using namespace brisel::runner::session::testing;
using namespace std::chrono_literals;
using S = SessionState;

namespace {
std::vector<S> states(const std::vector<ViewItem>& items) {
  std::vector<S> out;
  for (auto& e : events_of<StatusEvent>(items)) out.push_back(e.state);
  return out;
}
}  // namespace

TEST(SessionStatus, SpinnerWorksBellWaitsThenUnreadAfterTheDelay) {
  Rig r;
  auto v = r.attach();
  r.output("\033]0;\u280B Thinking\a");
  EXPECT_EQ(r.status(), S::working);
  r.output("\a");
  EXPECT_EQ(r.status(), S::waiting);
  auto items = drain(v.queue);
  EXPECT_EQ(states(items), (std::vector<S>{S::working, S::waiting}));
  r.advance(1999ms);
  EXPECT_TRUE(events_of<UnreadEvent>(drain(v.queue)).empty());
  r.advance(1ms);
  auto unread = events_of<UnreadEvent>(drain(v.queue));
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_TRUE(unread[0].unread);
  EXPECT_NE(r.h->cells().unread_since.load(), 0u);
  EXPECT_EQ(static_cast<std::int64_t>(r.h->alert_state().first), unread[0].unread_since);
  // A second bell while waiting changes nothing.
  r.output("\a");
  EXPECT_TRUE(events_of<StatusEvent>(drain(v.queue)).empty());
  // Working again clears the mark.
  r.output("\033]0;\u280B again\a");
  auto after = drain(v.queue);
  EXPECT_EQ(states(after), (std::vector<S>{S::working}));
  ASSERT_EQ(events_of<UnreadEvent>(after).size(), 1u);
  EXPECT_FALSE(events_of<UnreadEvent>(after)[0].unread);
}

// A read holds what the program wrote in order: a spinner title followed by
// the turn's bell ends in waiting, whichever read boundaries the pty gives.
TEST(SessionStatus, TitleThenBellInOneReadEndsWaiting) {
  Rig r;
  auto v = r.attach();
  r.output("\033]0;\u280B Working\athinking...\r\nall done\r\n\a");
  EXPECT_EQ(r.status(), S::waiting);
  EXPECT_EQ(states(drain(v.queue)), (std::vector<S>{S::working, S::waiting}));
}

TEST(SessionStatus, EchoBellGoesToClientsAndMovesNothing) {
  Rig r;
  r.output("\033]0;\u280B x\a");
  r.send(cmd::WriteInput{"y"});
  r.advance(100ms);
  r.output("\a");
  EXPECT_EQ(r.status(), S::working);
  ASSERT_EQ(r.client_events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<BellEvent>(r.client_events[0]));
}

TEST(SessionStatus, MutedWaitArmsNoTimerAndTypingStopsTheTimer) {
  {
    Rig r;
    r.send(cmd::SetMute{true});
    r.output("\033]0;\u280B x\a");
    r.output("\a");
    EXPECT_EQ(r.status(), S::waiting);
    r.advance(10s);
    EXPECT_EQ(r.h->cells().unread_since.load(), 0u);
  }
  {
    Rig r;
    r.output("\033]0;\u280B x\a");
    r.output("\a");
    r.send(cmd::WriteInput{"\033[3;4R"});  // a report is not typing
    r.advance(2s);
    EXPECT_NE(r.h->cells().unread_since.load(), 0u);
  }
  {
    Rig r;
    r.output("\033]0;\u280B x\a");
    r.output("\a");
    r.send(cmd::WriteInput{"k"});
    r.advance(10s);
    EXPECT_EQ(r.h->cells().unread_since.load(), 0u);
  }
}

TEST(SessionStatus, IdleGlyphHeldAtWorkingWhileAgentWorksInBackground) {
  Rig r;
  AgentReport report;
  report.phase = "working";
  report.agents = 2;
  r.h->store_agent_status(report);
  r.output("\033]0;\u280B x\a");
  r.output("\033]0;\u2733 idle\a");
  EXPECT_EQ(r.status(), S::working);
}

TEST(SessionStatus, CodexReportsTakeOverFromBells) {
  SessionLaunch l;
  l.is_codex = true;
  Rig r(l);
  r.output("\033]7501;app=codex:state=idle\a");  // nothing reported before: ignored
  EXPECT_EQ(r.status(), S::running);
  r.output("\033]7501;app=codex:state=working\a");
  EXPECT_EQ(r.status(), S::working);
  r.output("\a");  // left alone while codex reports
  EXPECT_EQ(r.status(), S::working);
  r.output("\033]7501;app=codex:state=done\a");
  EXPECT_EQ(r.status(), S::waiting);
  r.output("\033]7501;state=clear\a\033]0;\u280B x\a");
  EXPECT_EQ(r.status(), S::working);
}

TEST(SessionStatus, ActivityFromOutputAndStartGrace) {
  SessionLaunch l;
  l.activity_from_output = true;
  l.starting = true;
  Rig r(l);
  auto v = r.attach();
  r.output("building...");
  EXPECT_EQ(r.status(), S::running);  // no activity step while starting
  r.advance(60s);
  auto items = drain(v.queue);
  auto st = events_of<StatusEvent>(items);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_FALSE(st[0].starting);
  EXPECT_FALSE(r.h->cells().starting.load());
  r.output("more");
  EXPECT_EQ(r.status(), S::active);
}

TEST(SessionStatus, CursorVisibilityIsDebounced) {
  Rig r;
  auto v = r.attach();
  r.output("\033[?25l");
  r.advance(100ms);
  r.output("\033[?25h");
  r.advance(1s);
  EXPECT_TRUE(events_of<CursorVisibilityEvent>(drain(v.queue)).empty());
  r.output("\033[?25l");
  r.advance(499ms);
  EXPECT_TRUE(events_of<CursorVisibilityEvent>(drain(v.queue)).empty());
  r.advance(1ms);
  auto hidden = events_of<CursorVisibilityEvent>(drain(v.queue));
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_FALSE(hidden[0].visible);
  EXPECT_FALSE(r.attach().outcome.cursor_visible);
  r.output("\033[?25h");
  r.advance(500ms);
  auto shown = events_of<CursorVisibilityEvent>(drain(v.queue));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].visible);
}

TEST(SessionStatus, SeenMarkUnreadAndQuietMarks) {
  Rig r;
  auto v = r.attach();
  r.send(cmd::MarkUnread{1234});  // not waiting: ignored
  EXPECT_EQ(r.h->cells().unread_since.load(), 0u);
  r.output("\033]0;\u280B x\a");
    r.output("\a");
  r.send(cmd::MarkUnread{1234});
  EXPECT_EQ(r.h->alert_state(), (std::pair<std::uint64_t, bool>{1234, true}));
  drain(v.queue);
  r.send(cmd::Seen{});
  auto u = events_of<UnreadEvent>(drain(v.queue));
  ASSERT_EQ(u.size(), 1u);
  EXPECT_FALSE(u[0].unread);
  r.send(cmd::Seen{});
  EXPECT_TRUE(drain(v.queue).empty());
}

TEST(SessionStatus, StateTickDecidesFromThePoll) {
  SessionLaunch l;
  l.activity_from_output = false;
  Rig r(l);
  r.send(cmd::StateTick{2s, 0, S::working});
  EXPECT_EQ(r.status(), S::waiting);  // a poll of Working without a title reads as idle
  r.send(cmd::StateTick{2s, 0, S::running});
  EXPECT_EQ(r.status(), S::running);
  r.exit(0, true);
  r.send(cmd::StateTick{2s, 0, S::working});
  EXPECT_EQ(r.status(), S::dead);
}

TEST(SessionStatus, PutBackWithAlertStartsUnreadAndWaiting) {
  PriorLife prior{5s, 1'700'000'000'000, 0, true};
  SessionLaunch l;
  l.starting = true;
  Rig r(l, prior);
  EXPECT_EQ(r.status(), S::waiting);
  EXPECT_FALSE(r.h->cells().starting.load());
  EXPECT_EQ(r.h->alert_state(), (std::pair<std::uint64_t, bool>{1'700'000'000'000, true}));
  auto v = r.attach();
  auto u = events_of<UnreadEvent>(drain(v.queue));
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].unread_since, 1'700'000'000'000);
}
