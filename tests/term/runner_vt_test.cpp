#include <gtest/gtest.h>

#include <stdexcept>

#include "runner/vt/query.hpp"
#include "runner/vt/session_screen.hpp"
#include "runner/vt/sync_frame.hpp"
#include "testkit/testkit.hpp"

namespace brisel::runner {
namespace {

using vt::SessionScreen;
using vt::screen_feed;

std::string row_text(SessionScreen& s, std::uint16_t row) {
  std::string out;
  const auto& r = s.screen().grid().row_list()[row];
  r.write_contents(out, 0, r.width(), false);
  return out;
}

TEST(ScreenFeed, EraseScrollbackRebuildsAcrossBlocks) {
  SessionScreen s(20, 5);
  screen_feed(s, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\033[3", 20, 5);
  EXPECT_EQ(s.screen().grid().scrollback().size(), 2u);
  screen_feed(s, "Jx", 20, 5);
  EXPECT_EQ(s.screen().grid().scrollback().size(), 0u);
  EXPECT_EQ(row_text(s, 0), "c");
  EXPECT_EQ(row_text(s, 4), "gx");
  // The carry ("3Jx") does not make the same sequence count again.
  screen_feed(s, "\r\n\r\n", 20, 5);
  EXPECT_EQ(s.screen().grid().scrollback().size(), 2u);
}

TEST(ScreenFeed, FullResetClearsStyleBeforeTheRest) {
  SessionScreen s(20, 5);
  screen_feed(s, "\033[5 q\033[?1004h", 20, 5);
  screen_feed(s, "\033c\033[2 q", 20, 5);
  EXPECT_EQ(s.performer().cursor_style, 2);
  EXPECT_FALSE(s.performer().focus_reporting);
}

TEST(ScreenFeed, EraseScrollbackOnTheAlternateScreen) {
  SessionScreen s(20, 5);
  screen_feed(s, "main\033[?1049h\033[3;1Halt\033[3J", 20, 5);
  EXPECT_FALSE(s.screen().alternate_active());
  EXPECT_EQ(row_text(s, 2), "alt");
  EXPECT_EQ(s.screen().grid().rows(), 5);
}

TEST(ScreenFeed, OneByteBlocksAndCarry) {
  SessionScreen s(20, 5);
  for (char c : std::string("x\033[3J")) screen_feed(s, std::string_view(&c, 1), 20, 5);
  screen_feed(s, "y", 20, 5);
  EXPECT_EQ(row_text(s, 0), "xy");
  EXPECT_TRUE(vt::find_marker_ends("ab\033", "[3Jz", "\033[3J") == std::vector<std::size_t>{3});
  EXPECT_TRUE(vt::find_marker_ends("3J", "\033[3J", "\033[3J") == std::vector<std::size_t>{4});
  EXPECT_TRUE(vt::find_marker_ends("[3J", "x", "\033[3J").empty());
  const std::string long_block = std::string(40, 'a') + "\033[3J\033[3J" + std::string(17, 'b') + "\033[3J";
  EXPECT_TRUE(vt::find_marker_ends("", long_block, "\033[3J") == (std::vector<std::size_t>{44, 48, 69}));
}

TEST(ScreenFeed, FailureRecoversWithAFreshScreen) {
  SessionScreen s(20, 5);
  screen_feed(s, "\033]8;;u\033\\old\r\n\r\n\r\n\r\n\r\n\r\n\033[4 q", 20, 5);
  ASSERT_GT(s.screen().grid().scrollback().size(), 0u);
  SessionScreen::set_fault_for_tests([](std::string_view b) {
    if (b.find("boom") != std::string_view::npos) throw std::runtime_error("model failed");
  });
  screen_feed(s, "boom", 30, 8);
  SessionScreen::set_fault_for_tests({});
  EXPECT_EQ(s.screen().grid().cols(), 30);
  EXPECT_EQ(s.screen().grid().rows(), 8);
  EXPECT_EQ(s.screen().grid().scrollback().size(), 0u);
  EXPECT_TRUE(s.screen().links_used());
  EXPECT_EQ(s.performer().cursor_style, 4);
  screen_feed(s, "new", 30, 8);
  EXPECT_EQ(row_text(s, 0), "new");
  EXPECT_EQ(vt::screen_snapshot(s).substr(0, 8 + 6 + 7), "\033[?1049l\033[?25h\033]8;;\033\\");
}

TEST(LastLines, TextOfTheShownGrid) {
  SessionScreen s(10, 4);
  screen_feed(s, "one  \r\ntwo\r\n0123456789ab\r\n\r\n   ", 10, 4);
  EXPECT_EQ(vt::last_lines_text(s, 100), "one\ntwo\n0123456789ab\n");
  EXPECT_EQ(vt::last_lines_text(s, 2), "0123456789ab\n");
  SessionScreen blank(10, 4);
  EXPECT_EQ(vt::last_lines_text(blank, 5), "");
}

TEST(Snapshot, PrimaryScreenAndHistory) {
  testkit::LogCapture logs("info");
  SessionScreen s(20, 3);
  screen_feed(s, "hi", 20, 3);
  EXPECT_EQ(vt::screen_snapshot(s), "\033[?1049l\033[?25h\033[m\033[H\033[Jhi\033>\033[?1l\033[?2004l");
  std::size_t harvests = logs.count("history_lines: harvest");

  SessionScreen h(10, 3);
  screen_feed(h, "0123456789ab\r\nc\r\n\033[44m  \033[m\r\nd\r\ne", 10, 3);
  // Rows in the scrollback: the wrapped "0123456789", "ab", "c".
  std::string snap = vt::screen_snapshot(h);
  EXPECT_EQ(snap.substr(0, 8 + 5), "\033[?1049l\r\033[0m");
  EXPECT_NE(snap.find("0123456789ab\r\nc\r\n\r\n\r\n"), std::string::npos) << snap;
  EXPECT_EQ(logs.count("history_lines: harvest"), harvests + 1);

  SessionScreen b(10, 3);
  screen_feed(b, "\033[44m\033[1;10H \033[m\r\n\r\n\r\n\r\n", 10, 3);
  std::string line = vt::screen_snapshot(b);
  EXPECT_NE(line.find("\r\033[0m         \033[0;44m \033[0m\r\n"), std::string::npos) << line;
}

TEST(Snapshot, HistoryIsCutToTheRoom) {
  SessionScreen s(80, 24);
  for (int i = 0; i < 5000; ++i) screen_feed(s, std::to_string(i) + std::string(70, '.') + "\r\n", 80, 24);
  std::string snap = vt::screen_snapshot(s);
  EXPECT_LE(snap.size(), vt::kSnapshotCeiling);
  EXPECT_NE(snap.find("4975" + std::string(70, '.')), std::string::npos);
  EXPECT_EQ(snap.find("3999" + std::string(70, '.')), std::string::npos);
}

TEST(Snapshot, HyperlinksAreDroppedWhenOverTheLimit) {
  term::Screen screen(24, 80, 0);
  term::ScreenPerformer perf(24, 80, 0);
  term::ScreenParser p;
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += "\033]8;;https://example.com/" + std::string(60, 'p') + std::to_string(i) + "\033\\x";
  p.advance(perf, bytes);
  std::string within = vt::screen_formatted_within(perf.screen, 1000);
  EXPECT_EQ(within.find("example.com"), std::string::npos);
  std::string full = vt::screen_formatted_within(perf.screen, 1000000);
  EXPECT_NE(full.find("example.com"), std::string::npos);
}

TEST(Snapshot, AlternateScreenSuffixAndCeiling) {
  testkit::LogCapture logs("warn");
  SessionScreen s(20, 3);
  screen_feed(s, "main\033[?1049h\033[?1004h\033[5 qalt", 20, 3);
  std::string snap = vt::screen_snapshot(s);
  EXPECT_EQ(snap.rfind("\033[?1049l", 0), 0u);
  EXPECT_NE(snap.find("\033[?1049h"), std::string::npos);
  EXPECT_EQ(snap.substr(snap.size() - 13), "\033[?1004h\033[5 q");
  EXPECT_TRUE(s.screen().alternate_active());

  // An alternate screen that leaves no room for the primary part.
  SessionScreen big(200, 60);
  std::string fill;
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 200; ++c) fill += "\033[38;5;" + std::to_string(16 + (r + c) % 200) + "mx";
  screen_feed(big, "\033[?1049h" + fill, 200, 60);
  std::string alt = vt::screen_snapshot(big);
  EXPECT_EQ(alt, "\033[?1049h\033[2J\033[H");
  EXPECT_EQ(logs.count("snapshot over the wire ceiling"), 1u);
}

// ---- synchronized-update framing ----

using sync_frame::SyncFramer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(SyncFrame, FramesAreHeldAndReleasedWhole) {
  SyncFramer f;
  auto t0 = Clock::time_point{} + std::chrono::seconds(100);
  auto out = sync_frame::split_sync_frames(f, "a\033[?2026hframe\033[?2026lb", t0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "a");
  EXPECT_EQ(f.deadline(), t0 + milliseconds(12));
  auto tick = sync_frame::sync_frame_tick(f, t0 + milliseconds(12));
  EXPECT_EQ(tick, "\033[?2026hframe\033[?2026lb");

  SyncFramer g;
  sync_frame::split_sync_frames(g, "\033[?2026hx\033[?2026ly", t0);
  out = sync_frame::split_sync_frames(g, "z\033[?2026h", t0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "\033[?2026hx\033[?2026lyz");
  EXPECT_TRUE(g.in_frame);
}

TEST(SyncFrame, TailsMarkersAndLimits) {
  auto t0 = Clock::time_point{} + std::chrono::seconds(100);
  SyncFramer f;
  auto out = sync_frame::split_sync_frames(f, "ab\033[?20", t0);
  EXPECT_EQ(out, std::vector<std::string>{"ab"});
  out = sync_frame::split_sync_frames(f, "26hin", t0);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(f.in_frame);

  SyncFramer c;
  out = sync_frame::split_sync_frames(c, "x\033[12;3", t0);
  EXPECT_EQ(out, std::vector<std::string>{"x"});
  EXPECT_FALSE(sync_frame::sync_frame_tick(c, t0 + milliseconds(11)).has_value());
  EXPECT_EQ(sync_frame::sync_frame_tick(c, t0 + milliseconds(12)), "\033[12;3");

  EXPECT_EQ(sync_frame::tail_to_keep("\033]8;;" + std::string(100, 'u')), 105u);
  EXPECT_EQ(sync_frame::tail_to_keep("\033]8;;" + std::string(9000, 'u')), 0u);
  EXPECT_EQ(sync_frame::tail_to_keep("\033[12\030"), 0u);
  EXPECT_EQ(sync_frame::tail_to_keep("x\xe4\xb8"), 2u);
  EXPECT_EQ(sync_frame::tail_to_keep("\033]0;t\033\\\033["), 2u);

  SyncFramer big;
  sync_frame::split_sync_frames(big, "\033[?2026h" + std::string(524288 - 8, 'x'), t0);
  EXPECT_TRUE(big.in_frame);
  out = sync_frame::split_sync_frames(big, "y", t0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 524289u);
  EXPECT_FALSE(big.in_frame);

  SyncFramer nested;
  sync_frame::split_sync_frames(nested, "\033[?2026ha\033[?2026hb", t0);
  EXPECT_TRUE(nested.in_frame);
  EXPECT_EQ(sync_frame::flush_sync_frames(nested), "\033[?2026ha\033[?2026hb");
  EXPECT_FALSE(nested.in_frame);
}

// Blocks handed on in place and collected cut alike, and leave the framer
// holding what the next block or the tick must see, whatever came before.
TEST(SyncFrame, CutsOfBlockSequences) {
  using Pieces = std::vector<std::string>;
  struct Case {
    std::vector<std::string> blocks;
    std::vector<Pieces> cut;  // per block
    std::string pending, held;
    bool in_frame;
    int deadline_block;  // the block whose time plus the hold is the deadline; -1 none
  };
  const std::string osc = "\033]8;;" + std::string(9000, 'u');
  const std::vector<Case> cases = {
      {{"plain text", "more"}, {{"plain text"}, {"more"}}, "", "", false, -1},
      {{"x\033[12;3", "4mrest"}, {{"x"}, {"\033[12;34mrest"}}, "", "", false, -1},
      {{"ab\033[?20", "26hin\033[?2026lout"}, {{"ab"}, {}}, "", "\033[?2026hin\033[?2026lout", false, 1},
      {{"\033[12", "\033[3"}, {{}, {"\033[12"}}, "\033[3", "", false, 1},
      {{"tail \xe4\xb8", "\xad ok"}, {{"tail "}, {"\xe4\xb8\xad ok"}}, "", "", false, -1},
      {{"a\033[?2026hframe\033[?2026lb", "next"}, {{"a"}, {}}, "", "\033[?2026hframe\033[?2026lbnext", false, 0},
      {{"x\033[?2026hopen", "ed"}, {{"x"}, {}}, "\033[?2026hopened", "", true, -1},
      {{osc, "z"}, {{osc}, {"z"}}, "", "", false, -1},
      {{"", "\033"}, {{}, {}}, "\033", "", false, 1},
  };
  auto t0 = Clock::time_point{} + std::chrono::seconds(100);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.blocks).substr(0, 80));
    SyncFramer in_place, collecting;
    auto t = t0;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      Pieces handed;
      sync_frame::split_sync_frames(in_place, c.blocks[i], t, [&](std::string_view p) { handed.emplace_back(p); });
      EXPECT_EQ(handed, c.cut[i]) << "block " << i;
      EXPECT_EQ(sync_frame::split_sync_frames(collecting, c.blocks[i], t), c.cut[i]) << "block " << i;
      t += milliseconds(5);
    }
    for (const SyncFramer* f : {&in_place, &collecting}) {
      EXPECT_EQ(f->pending, c.pending);
      EXPECT_EQ(f->held, c.held);
      EXPECT_EQ(f->in_frame, c.in_frame);
      if (c.deadline_block < 0) EXPECT_FALSE(f->deadline().has_value());
      else EXPECT_EQ(f->deadline(), t0 + milliseconds(5 * c.deadline_block + 12));
    }
  }
}

// ---- query answers ----

using query::QueryItem;
using query::QueryKind;
using query::QueryScanner;

std::vector<QueryItem> scan(QueryScanner& s, std::string_view b) {
  return query::answer_terminal_queries(s, b, Clock::time_point{});
}

TEST(Queries, StartRunAndAnswers) {
  const QueryItem da{QueryKind::Answer, "\033[?1;2c"};
  const QueryItem cpr{QueryKind::CursorReport, {}, false};
  struct Case {
    std::string bytes;
    std::vector<QueryItem> want;
  };
  const std::vector<Case> cases = {
      {"\033[c", {da}},
      {"\033[6n\033[c", {cpr, da}},
      {"\033[?u\033[c", {{QueryKind::Answer, "\033[?0u"}, {QueryKind::ViewerQuery, "\033[c"}}},
      {"\033[1;23H\033[?25l\033[c", {{QueryKind::Output, "\033[1;23H\033[?25l"}, da}},
      {"\033[1;234H\033[?25l\033[c",
       {{QueryKind::Output, "\033[1;234H\033[?25l"}, {QueryKind::ViewerQuery, "\033[c"}}},
      {"a\033[c", {{QueryKind::Output, "a"}, {QueryKind::ViewerQuery, "\033[c"}}},
      {"\033[0c", {{QueryKind::ViewerQuery, "\033[0c"}}},
      {"\033[>c", {{QueryKind::Output, "\033[>c"}}},
      {"x\033[5n\033[?6n", {{QueryKind::Output, "x"}, {QueryKind::Answer, "\033[0n"}, {QueryKind::CursorReport, {}, true}}},
  };
  for (const auto& c : cases) {
    QueryScanner s;
    EXPECT_EQ(scan(s, c.bytes), c.want) << c.bytes.substr(1);
  }
}

TEST(Queries, AmidLongColourText) {
  // Long enough that the scan skips whole stretches; each query stands once
  // in the middle and once in the last four bytes of the block.
  std::string text;
  for (int i = 0; i < 6; ++i) text += "\033[38;5;" + std::to_string(i) + "mword\033[0m ";
  struct Case {
    std::string query;
    QueryItem want;
  };
  const Case cases[] = {
      {"\033[?u", {QueryKind::Answer, "\033[?0u"}},
      {"\033[5n", {QueryKind::Answer, "\033[0n"}},
      {"\033[6n", {QueryKind::CursorReport, {}, false}},
      {"\033[?6n", {QueryKind::CursorReport, {}, true}},
      {"\033[c", {QueryKind::ViewerQuery, "\033[c"}},
      {"\033[0c", {QueryKind::ViewerQuery, "\033[0c"}},
  };
  for (const auto& c : cases) {
    QueryScanner s(false);
    EXPECT_EQ(scan(s, text + c.query + text),
              (std::vector<QueryItem>{{QueryKind::Output, text}, c.want, {QueryKind::Output, text}}))
        << c.query.substr(1);
    QueryScanner t(false);
    const std::string cut = c.query.substr(0, c.query.size() - 1);
    EXPECT_EQ(scan(t, text + cut), (std::vector<QueryItem>{{QueryKind::Output, text}})) << c.query.substr(1);
    EXPECT_EQ(t.held, cut);
  }
}

TEST(Queries, SplitQueriesAreHeld) {
  QueryScanner s(false);
  auto items = scan(s, "text\033[6");
  EXPECT_EQ(items, (std::vector<QueryItem>{{QueryKind::Output, "text"}}));
  EXPECT_EQ(s.held, "\033[6");
  items = scan(s, "nmore");
  EXPECT_EQ(items, (std::vector<QueryItem>{{QueryKind::CursorReport, {}, false}, {QueryKind::Output, "more"}}));
  scan(s, "\033[?6");
  EXPECT_EQ(s.held, "\033[?6");
  items = scan(s, "x");
  EXPECT_EQ(items, (std::vector<QueryItem>{{QueryKind::Output, "\033[?6x"}}));
}

TEST(Queries, HeldBytesAreReleasedOnTheTick) {
  auto t0 = Clock::time_point{} + std::chrono::seconds(50);
  QueryScanner s(false);
  auto items = query::answer_terminal_queries(s, "prompt$ \033", t0);
  EXPECT_EQ(items, (std::vector<QueryItem>{{QueryKind::Output, "prompt$ "}}));
  ASSERT_EQ(s.deadline(), t0 + milliseconds(12));
  EXPECT_FALSE(query::release_held_queries(s, t0 + milliseconds(11)).has_value());
  // More bytes that keep the query open do not restart the wait.
  query::answer_terminal_queries(s, "[", t0 + milliseconds(5));
  EXPECT_EQ(s.deadline(), t0 + milliseconds(12));
  auto released = query::release_held_queries(s, t0 + milliseconds(12));
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(*released, "\033[");
  EXPECT_FALSE(s.deadline().has_value());

  // Down the rest of the output path: the framer holds the open sequence
  // until its own tick, and the screen then gets it.
  SyncFramer f;
  SessionScreen screen(20, 3);
  EXPECT_TRUE(sync_frame::split_sync_frames(f, *released, t0 + milliseconds(12)).empty());
  auto block = sync_frame::sync_frame_tick(f, *f.deadline());
  ASSERT_TRUE(block.has_value());
  screen_feed(screen, *block, 20, 3);
  screen_feed(screen, "1mX", 20, 3);
  EXPECT_EQ(screen.screen().grid().row_list()[0].get(0).mode, term::kBold);
}

}  // namespace
}  // namespace brisel::runner
