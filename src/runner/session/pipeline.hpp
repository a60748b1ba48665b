#pragma once
// The path of a program's output: terminal queries first, then (later)
// inline pictures, then synchronized-update framing, then the screen and the
// attached views, and last the answers that go back to the program.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/session/history.hpp"
#include "runner/session/views.hpp"
#include "runtime/clock.hpp"

namespace brisel::runner::session {

// One finding of the terminal-query scan, in stream order. The bytes are
// valid only while the item is being handled.
struct QueryItem {
  enum class Kind { Output, Answer, CursorReport, ViewerQuery };
  Kind kind = Kind::Output;
  std::string_view bytes;     // output bytes, a fixed answer, or the query bytes
  bool private_form = false;  // cursor report with "?"
};

// What the session needs of its terminal: the query scanner, the
// synchronized-update framer and the screen, behind one face so that the
// session task does not depend on how the screen model is built.
class TerminalModel {
 public:
  using Emit = std::function<void(std::string_view)>;
  virtual ~TerminalModel() = default;
  using QuerySink = std::function<void(const QueryItem&)>;
  // Finds queries in a block and hands on each finding and the output
  // between them in order; an unfinished query at the end is kept.
  virtual void scan_queries(std::string_view block, const QuerySink& each) = 0;
  // Cuts bytes at synchronized-update boundaries; emits each released block.
  virtual void split_sync(std::string_view bytes, runtime::Clock::steady_point now, const Emit& emit) = 0;
  // Everything still held, as one buffer.
  virtual std::optional<std::string> flush_sync() = 0;
  // The earlier of the framer's two deadlines.
  virtual std::optional<runtime::Clock::steady_point> sync_deadline() const = 0;
  // What the framer gives up once its deadline (plus grace) has passed.
  virtual std::optional<std::string> sync_tick(runtime::Clock::steady_point now) = 0;
  virtual void feed(std::string_view bytes, Size size) = 0;
  virtual void resize(Size size) = 0;
  virtual std::string snapshot() = 0;
  // Cursor of the shown grid, 0-based (row, column); the column may be the
  // pending-wrap position past the last column.
  virtual std::pair<std::uint32_t, std::uint32_t> cursor() const = 0;
  virtual bool alt_screen() const = 0;
  virtual bool cursor_hidden() const = 0;
  // The last n rows (scroll-back before the visible rows), joined by "\n".
  virtual std::string last_lines_text(std::size_t n) = 0;
  // Scroll-back rows of the active grid, counted up to `limit`.
  virtual std::size_t scrollback_rows(std::size_t limit) = 0;
};

using TerminalFactory = std::function<std::unique_ptr<TerminalModel>(Size)>;

// Records bytes in the history and offers them to every view, in frames of
// at most kMaxFrameData bytes.
void publish_output(OutputHistory& history, const ViewTable& views, const SessionId& id, std::string_view bytes);

struct PipelineContext {
  TerminalModel& term;
  OutputHistory& history;
  const ViewTable& views;
  const SessionId& id;
  Size size;
  runtime::Clock::steady_point now;
};

// Feeds bytes to the screen, then publishes them.
void feed_and_publish(PipelineContext& ctx, std::string_view bytes);

// Runs one block through the whole path; answers the blocks to write to the
// program, in order, each at most 4,096 bytes (unless one answer is longer).
std::vector<std::string> handle_pty_chunk(PipelineContext& ctx, std::string_view block);

// Joins answers into write blocks of at most 4,096 bytes.
std::vector<std::string> join_answers(std::vector<std::string> answers);

// The cursor-position report for the shown grid.
std::string cursor_report(std::pair<std::uint32_t, std::uint32_t> cursor, std::uint16_t cols, bool private_form);

}  // namespace brisel::runner::session
