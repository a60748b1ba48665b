#include "runner/session/pipeline.hpp"

#include <algorithm>

namespace brisel::runner::session {

namespace {
constexpr std::size_t kAnswerBlock = 4096;
constexpr std::string_view kNoViewerAnswer = "\033[?1;2c";

bool any_rw_view(const ViewTable& views) {
  return std::any_of(views.begin(), views.end(), [](auto& e) { return e.second.access == ViewAccess::rw; });
}

void output_path(PipelineContext& ctx, std::string_view bytes, bool flush_mark) {
  // Inline pictures come later; their filter passes everything through.
  ctx.term.split_sync(bytes, ctx.now, [&](std::string_view piece) { feed_and_publish(ctx, piece); });
  if (flush_mark) {
    if (auto held = ctx.term.flush_sync()) feed_and_publish(ctx, *held);
  }
}
}  // namespace

void publish_output(OutputHistory& history, const ViewTable& views, const SessionId& id, std::string_view bytes) {
  while (!bytes.empty()) {
    auto piece = bytes.substr(0, std::min(bytes.size(), kMaxFrameData));
    bytes.remove_prefix(piece.size());
    auto frame = std::make_shared<const std::string>(output_frame(id, history.next_seq(), piece));
    history.push_frame(frame);
    broadcast_frame(views, frame);
  }
}

void feed_and_publish(PipelineContext& ctx, std::string_view bytes) {
  if (bytes.empty()) return;
  ctx.term.feed(bytes, ctx.size);
  publish_output(ctx.history, ctx.views, ctx.id, bytes);
}

std::string cursor_report(std::pair<std::uint32_t, std::uint32_t> cursor, std::uint16_t cols, bool private_form) {
  std::uint32_t last_col = cols == 0 ? 0 : cols - 1u;
  std::string r = "\033[";
  if (private_form) r += '?';
  r += std::to_string(cursor.first + 1);
  r += ';';
  r += std::to_string(std::min(cursor.second, last_col) + 1);
  r += 'R';
  return r;
}

std::vector<std::string> join_answers(std::vector<std::string> answers) {
  std::vector<std::string> blocks;
  for (auto& a : answers) {
    if (!blocks.empty() && blocks.back().size() + a.size() <= kAnswerBlock) blocks.back() += a;
    else blocks.push_back(std::move(a));
  }
  return blocks;
}

std::vector<std::string> handle_pty_chunk(PipelineContext& ctx, std::string_view block) {
  std::vector<std::string> answers;
  ctx.term.scan_queries(block, [&](const QueryItem& it) {
    switch (it.kind) {
      case QueryItem::Kind::Output:
        output_path(ctx, it.bytes, false);
        break;
      case QueryItem::Kind::Answer:
        answers.emplace_back(it.bytes);
        break;
      case QueryItem::Kind::CursorReport:
        // The screen must hold everything before the query first.
        if (auto held = ctx.term.flush_sync()) feed_and_publish(ctx, *held);
        answers.push_back(cursor_report(ctx.term.cursor(), ctx.size.cols, it.private_form));
        break;
      case QueryItem::Kind::ViewerQuery:
        if (any_rw_view(ctx.views)) output_path(ctx, it.bytes, true);
        else answers.emplace_back(kNoViewerAnswer);
        break;
    }
  });
  return join_answers(std::move(answers));
}

}  // namespace brisel::runner::session
