#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "session_rig.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::session;
using namespace brisel::runner::session::testing;
using namespace std::chrono_literals;
using S = SessionState;

TEST(SessionOutput, FramesReachViewsInOrderAndQueriesAreAnsweredInOrder) {
  Rig r;
  auto v = r.attach();
  drain(v.queue);
  r.output("hi\r\n");
  r.output("a\033[6nb\033[?6n");
  auto items = drain(v.queue);
  EXPECT_EQ(frames_text(items), "hi\r\nab");
  EXPECT_EQ(frame_seqs(items), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(r.pty->input(), "\033[2;2R\033[?2;3R");
  EXPECT_EQ(r.pty->count<pty_cmd::Input>(), 1u);  // both answers in one write
}

TEST(SessionOutput, SynchronizedUpdateArrivesWhole) {
  Rig r;
  auto v = r.attach();
  drain(v.queue);
  r.output("\033[?2026hpart one ");
  EXPECT_TRUE(frames_text(drain(v.queue)).empty());
  r.output("part two\033[?2026l");
  auto items = drain(v.queue);
  ASSERT_EQ(frame_seqs(items).size(), 1u);
  EXPECT_EQ(frames_text(items), "\033[?2026hpart one part two\033[?2026l");
  // A frame never finished is let go after its deadline plus the grace.
  r.output("\033[?2026hstuck");
  r.advance(150ms);
  EXPECT_TRUE(frames_text(drain(v.queue)).empty());
  r.advance(12ms);
  EXPECT_EQ(frames_text(drain(v.queue)), "\033[?2026hstuck");
}

TEST(SessionOutput, TitleEventAndCellFollowTheLastTitle) {
  Rig r;
  auto v = r.attach();
  drain(v.queue);
  r.output("\033]0;one\a\033]0;two\a");
  auto titles = events_of<TitleEvent>(drain(v.queue));
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].title, "two");
  EXPECT_EQ(r.h->cells().title.get(), "two");
  r.output("\033]0;two\a");
  EXPECT_TRUE(events_of<TitleEvent>(drain(v.queue)).empty());
}

TEST(SessionOutput, AFullViewMissesFramesWithoutHoldingTheSession) {
  Rig r;
  auto slow = r.attach(std::nullopt, 1);
  auto fast = r.attach();
  drain(fast.queue);
  for (int i = 0; i < 10; ++i) r.output("x");
  EXPECT_EQ(frames_text(drain(fast.queue)), "xxxxxxxxxx");
  EXPECT_LE(slow.queue.size(), 1u);
  EXPECT_EQ(r.h->cells().ended.load(), false);
}

TEST(SessionLoop, CommandsAreServedWhileOutputFloods) {
  Rig r;
  // Keep the output queue full; a command must still get through quickly.
  for (int i = 0; i < 256; ++i) r.out.try_send(std::make_shared<const std::string>(std::string(100, 'x')));
  auto [tx, rx] = brisel::runtime::oneshot<Size>();
  asio::co_spawn(r.io, r.h->send(cmd::QuerySize{std::move(tx)}), asio::detached);
  int passes = 0;
  while (!rx.ready() && passes < 10000) {
    r.io.run_one();
    r.out.try_send(std::make_shared<const std::string>(std::string(100, 'x')));
    ++passes;
  }
  ASSERT_TRUE(rx.ready());
  EXPECT_EQ(rx.wait_blocking()->cols, 80);
  EXPECT_GT(r.out.size(), 200u);  // the flood did not have to drain first
}

TEST(SessionLoop, OutputReadyAtOnceKeepsItsOrderWhenAnswersSuspendTheTask) {
  Rig r;
  r.pty->suspend_on_send = true;
  auto v = r.attach();
  drain(v.queue);
  // Every chunk asks for the cursor, so the task waits on the program's
  // control side in the middle of taking what is queued.
  std::string want;
  for (int i = 0; i < 40; ++i) {
    auto text = std::to_string(i) + ",";
    want += text;
    r.out.try_send(std::make_shared<const std::string>(text + "\033[6n"));
  }
  r.settle();
  auto items = drain(v.queue);
  EXPECT_EQ(frames_text(items), want);
  auto seqs = frame_seqs(items);
  ASSERT_FALSE(seqs.empty());
  for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
  EXPECT_EQ(r.pty->count<pty_cmd::Input>(), 40u);
}

TEST(Attach, ModesSnapshotAndReplay) {
  Rig r;
  {
    auto v = r.attach();  // nothing printed yet
    EXPECT_TRUE(v.outcome.snapshot.empty());
    EXPECT_EQ(v.outcome.base_seq, 1u);
    EXPECT_EQ(v.outcome.next_seq, 1u);
    EXPECT_FALSE(v.outcome.gap);
    EXPECT_TRUE(v.outcome.cursor_visible);
  }
  for (auto s : {"a", "b", "c"}) r.output(s);
  {
    auto v = r.attach();  // full
    EXPECT_EQ(v.outcome.snapshot, "SNAP:abc");
    EXPECT_FALSE(v.outcome.gap);
    EXPECT_TRUE(frames_text(drain(v.queue)).empty());
  }
  {
    auto v = r.attach(2);  // tail: replay from 2
    EXPECT_TRUE(v.outcome.snapshot.empty());
    EXPECT_FALSE(v.outcome.gap);
    auto items = drain(v.queue);
    EXPECT_EQ(frames_text(items), "bc");
    EXPECT_EQ(frame_seqs(items), (std::vector<std::uint64_t>{2, 3}));
  }
  {
    auto v = r.attach(4);  // up to date
    EXPECT_TRUE(v.outcome.snapshot.empty());
    EXPECT_FALSE(v.outcome.gap);
    EXPECT_TRUE(frames_text(drain(v.queue)).empty());
  }
  {
    // From an earlier runner: its numbers are beyond ours, so it gets a snapshot.
    auto v = r.attach(500);
    EXPECT_TRUE(v.outcome.gap);
    EXPECT_EQ(v.outcome.snapshot, "SNAP:abc");
    EXPECT_TRUE(frames_text(drain(v.queue)).empty());
  }
  {
    // Not enough room for the replay plus 8 spare slots.
    auto v = r.attach(1, 10);
    EXPECT_TRUE(v.outcome.gap);
    EXPECT_EQ(v.outcome.snapshot, "SNAP:abc");
    auto v2 = r.attach(1, 11);
    EXPECT_FALSE(v2.outcome.gap);
  }
}

TEST(Attach, HistoryThatNoLongerReachesBackGivesGap) {
  Rig r;
  for (int i = 0; i < 6; ++i) r.output(std::string(65536, 'a' + i));  // over the 256 KiB budget
  auto v = r.attach(1);
  EXPECT_TRUE(v.outcome.gap);
  EXPECT_GT(v.outcome.base_seq, 1u);
  EXPECT_FALSE(v.outcome.snapshot.empty());
}

TEST(Attach, PresenceTabReplacementAndFollowUps) {
  Rig r;
  auto a = r.attach(std::nullopt, 64, ViewAccess::rw, {80, 24}, "tab1", 5);
  auto b = r.attach(std::nullopt, 64, ViewAccess::rw, {80, 24}, "tab1", 6);
  EXPECT_EQ(b.outcome.present.size(), 1u);  // the older load of the tab was replaced
  auto c = r.attach(std::nullopt, 64, ViewAccess::rw, {80, 24}, "tab1", 4);
  EXPECT_EQ(c.outcome.present.size(), 2u);
  EXPECT_TRUE(events_of<PresenceEvent>(drain(c.queue)).empty());  // not its own attach
  EXPECT_EQ(events_of<PresenceEvent>(drain(b.queue)).size(), 1u);

  r.send(cmd::SetMute{true});
  r.exit(0, true);
  auto d = r.attach();
  auto items = drain(d.queue);
  auto kinds = event_kinds(items);
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], Event(MuteEvent{}).index());
  EXPECT_EQ(kinds[1], Event(ExitEvent{}).index());
  EXPECT_EQ(kinds[2], Event(StatusEvent{}).index());
  EXPECT_EQ(events_of<StatusEvent>(items)[0].state, S::dead);
}

TEST(Size, OwnerClaimsResizeAndRedraw) {
  Rig r;
  auto ro = r.attach(std::nullopt, 64, ViewAccess::ro, {100, 30});
  auto rw = r.attach(std::nullopt, 64, ViewAccess::rw, {120, 40});
  drain(ro.queue);
  drain(rw.queue);
  r.send(cmd::ClaimSize{ro.outcome.view_id});
  EXPECT_TRUE(drain(ro.queue).empty());  // read-only claims are ignored
  r.send(cmd::ClaimSize{rw.outcome.view_id});
  auto items = drain(ro.queue);
  auto applied = events_of<ResizeAppliedEvent>(items);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].effective_size, (Size{120, 40}));
  auto presence = events_of<PresenceEvent>(items);
  ASSERT_EQ(presence.size(), 1u);
  EXPECT_EQ(presence[0].effective_size, (Size{120, 40}));
  EXPECT_EQ(r.pty->count<pty_cmd::Resize>(), 1u);

  r.send(cmd::ResizeView{rw.outcome.view_id, {0, 5000}});
  auto s = std::get<pty_cmd::Resize>(r.pty->commands.back());
  EXPECT_EQ(s.cols, 1);
  EXPECT_EQ(s.rows, 1000);

  r.send(cmd::DetachView{rw.outcome.view_id});  // owner gone: size stays
  EXPECT_EQ(r.pty->count<pty_cmd::Resize>(), 2u);
  EXPECT_EQ(events_of<PresenceEvent>(drain(ro.queue)).size(), 2u);

  r.output("x");
  auto before = r.pty->count<pty_cmd::Resize>();
  r.send(cmd::Redraw{});
  r.send(cmd::Redraw{});  // ignored while the nudge is out
  ASSERT_EQ(r.pty->count<pty_cmd::Resize>(), before + 1);
  EXPECT_EQ(std::get<pty_cmd::Resize>(r.pty->commands.back()).cols, 2);  // narrow sessions nudge to 2
  r.advance(200ms);
  ASSERT_EQ(r.pty->count<pty_cmd::Resize>(), before + 2);
  EXPECT_EQ(std::get<pty_cmd::Resize>(r.pty->commands.back()).cols, 1);
}
