#include <gtest/gtest.h>

#include "fake_terminal.hpp"
#include "runner/session/pipeline.hpp"

using namespace brisel::runner::session;
using brisel::runner::session::testing::FakeTerminal;

namespace {
const SessionId kId = {7};

struct Rig {
  FakeTerminal term{{80, 24}};
  OutputHistory history;
  ViewTable views;
  PipelineContext ctx{term, history, views, kId, {80, 24}, brisel::runtime::Clock::steady_point{}};

  ViewQueue& add_view(ViewAccess access) {
    auto [it, _] = views.emplace(new_view_id(1), View{std::nullopt, "v", std::nullopt, ViewQueue(64), {80, 24},
                                                      ViewKind::browser, access});
    return it->second.queue;
  }
  std::string frames_text(ViewQueue& q) {
    std::string out;
    while (auto item = q.try_recv())
      if (auto* b = std::get_if<Bytes>(&*item)) out += (*b)->substr(kFrameHeader);
    return out;
  }
};
}  // namespace

TEST(HandlePtyChunk, CursorQueryAnsweredAfterTextBeforeItIsShown) {
  Rig r;
  auto& q = r.add_view(ViewAccess::rw);
  auto answers = handle_pty_chunk(r.ctx, "abc\033[6nde");
  EXPECT_EQ(answers, (std::vector<std::string>{"\033[1;4R"}));
  EXPECT_EQ(r.frames_text(q), "abcde");
  EXPECT_EQ(r.term.fed(), "abcde");
}

TEST(HandlePtyChunk, CursorQueryInsideSyncFrameReleasesItFirst) {
  Rig r;
  auto& q = r.add_view(ViewAccess::rw);
  auto answers = handle_pty_chunk(r.ctx, "\033[?2026hxy\033[?6n");
  EXPECT_EQ(answers, (std::vector<std::string>{"\033[?1;3R"}));
  EXPECT_EQ(r.frames_text(q), "\033[?2026hxy");
}

TEST(HandlePtyChunk, ViewerQueryGoesToReadWriteViewsOnly) {
  {
    Rig r;
    r.add_view(ViewAccess::ro);
    EXPECT_EQ(handle_pty_chunk(r.ctx, "\033[0c"), (std::vector<std::string>{"\033[?1;2c"}));
  }
  {
    Rig r;
    auto& q = r.add_view(ViewAccess::rw);
    EXPECT_TRUE(handle_pty_chunk(r.ctx, "\033[0c").empty());
    EXPECT_EQ(r.frames_text(q), "\033[0c");
  }
}

TEST(HandlePtyChunk, ManyAnswersJoinedInOrderWithinOneBlock) {
  Rig r;
  auto answers = handle_pty_chunk(r.ctx, "\033[5na\033[6n\033[5n");
  EXPECT_EQ(answers, (std::vector<std::string>{"\033[0n\033[1;2R\033[0n"}));
}

TEST(HandlePtyChunk, LoneStartOfQueryYieldsNothingUntilCompleted) {
  Rig r;
  auto& q = r.add_view(ViewAccess::rw);
  EXPECT_TRUE(handle_pty_chunk(r.ctx, "\033[").empty());
  EXPECT_EQ(r.history.next_seq(), 1u);
  EXPECT_EQ(handle_pty_chunk(r.ctx, "6n").size(), 1u);
  EXPECT_EQ(r.frames_text(q), "");
}

TEST(JoinAnswers, BlocksOfAtMost4096) {
  auto blocks = join_answers({std::string(4000, 'a'), std::string(96, 'b'), "c", std::string(5000, 'd'), "e"});
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].size(), 4096u);
  EXPECT_EQ(blocks[1], "c");
  EXPECT_EQ(blocks[2].size(), 5000u);
  EXPECT_EQ(blocks[3], "e");
}

TEST(CursorReport, PendingWrapReportsLastColumn) {
  EXPECT_EQ(cursor_report({4, 80}, 80, false), "\033[5;80R");
  EXPECT_EQ(cursor_report({0, 0}, 0, true), "\033[?1;1R");
}
