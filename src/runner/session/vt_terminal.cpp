#include "runner/session/vt_terminal.hpp"

#include "runner/vt/query.hpp"
#include "runner/vt/session_screen.hpp"
#include "runner/vt/sync_frame.hpp"

namespace brisel::runner::session {

namespace {

// The screen model's instants are steady-clock instants, as the session's.
class VtTerminal : public TerminalModel {
 public:
  explicit VtTerminal(Size s) : screen_(s.cols, s.rows) {}

  void scan_queries(std::string_view block, const QuerySink& each) override {
    query::scan_terminal_queries(scanner_, block, now_,
                                 [&](query::QueryKind kind, std::string_view bytes, bool private_form) {
                                   QueryItem it;
                                   it.bytes = bytes;
                                   it.private_form = private_form;
                                   switch (kind) {
                                     case query::QueryKind::Output: it.kind = QueryItem::Kind::Output; break;
                                     case query::QueryKind::Answer: it.kind = QueryItem::Kind::Answer; break;
                                     case query::QueryKind::CursorReport: it.kind = QueryItem::Kind::CursorReport; break;
                                     case query::QueryKind::ViewerQuery: it.kind = QueryItem::Kind::ViewerQuery; break;
                                   }
                                   each(it);
                                 });
  }
  void split_sync(std::string_view bytes, runtime::Clock::steady_point now, const Emit& emit) override {
    now_ = now;
    sync_frame::split_sync_frames(framer_, bytes, now, emit);
  }
  std::optional<std::string> flush_sync() override { return sync_frame::flush_sync_frames(framer_); }
  std::optional<runtime::Clock::steady_point> sync_deadline() const override {
    auto a = framer_.deadline();
    auto b = scanner_.deadline();
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
  }
  std::optional<std::string> sync_tick(runtime::Clock::steady_point now) override {
    now_ = now;
    std::string out;
    // Query bytes held too long are plain output: they go down the path first.
    if (auto held = query::release_held_queries(scanner_, now))
      for (auto& piece : sync_frame::split_sync_frames(framer_, *held, now)) out += piece;
    if (auto timed = sync_frame::sync_frame_tick(framer_, now)) out += *timed;
    if (out.empty()) return std::nullopt;
    return out;
  }
  void feed(std::string_view bytes, Size size) override { vt::screen_feed(screen_, bytes, size.cols, size.rows); }
  void resize(Size size) override { screen_.resize(size.cols, size.rows); }
  std::string snapshot() override { return vt::screen_snapshot(screen_); }
  std::pair<std::uint32_t, std::uint32_t> cursor() const override {
    auto p = screen_.screen().grid().pos();
    return {p.row, p.col};
  }
  bool alt_screen() const override { return screen_.screen().alternate_active(); }
  bool cursor_hidden() const override { return screen_.screen().cursor_hidden(); }
  std::string last_lines_text(std::size_t n) override { return vt::last_lines_text(screen_, n); }
  std::size_t scrollback_rows(std::size_t limit) override {
    return std::min(screen_.screen().grid().scrollback().size(), limit);
  }

 private:
  vt::SessionScreen screen_;
  query::QueryScanner scanner_;
  sync_frame::SyncFramer framer_;
  runtime::Clock::steady_point now_{};
};

}  // namespace

std::unique_ptr<TerminalModel> make_vt_terminal(Size size) { return std::make_unique<VtTerminal>(size); }

}  // namespace brisel::runner::session
