#pragma once
// The runner's screen of one session: the parser and the screen it drives,
// fed with everything the program writes, read for attach snapshots, cursor
// reports and the last lines of an ended program.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/screen.hpp"

namespace brisel::runner::vt {

inline constexpr std::size_t kScrollbackRows = 1000;
inline constexpr std::size_t kSnapshotCeiling = 47588;
inline constexpr std::size_t kSnapshotInnerLimit = 47580;
inline constexpr std::string_view kLogTarget = "brisel_runner::vt";

// Set on this thread for the duration of every call into the screen model.
bool quiet_mark();
class QuietMark {
 public:
  QuietMark();
  ~QuietMark();
  QuietMark(const QuietMark&) = delete;
  QuietMark& operator=(const QuietMark&) = delete;

 private:
  bool was_;
};

class SessionScreen {
 public:
  SessionScreen(std::uint16_t cols, std::uint16_t rows);

  term::ScreenPerformer& performer() { return *performer_; }
  const term::ScreenPerformer& performer() const { return *performer_; }
  term::Screen& screen() { return performer_->screen; }
  const term::Screen& screen() const { return performer_->screen; }

  void resize(std::uint16_t cols, std::uint16_t rows);

  std::string label;

  // Tests only: called with each block before it is parsed; a throw from it
  // stands for a failure of the screen model inside that block.
  static void set_fault_for_tests(std::function<void(std::string_view)> fault);

 private:
  friend void screen_feed(SessionScreen&, std::string_view, std::uint16_t, std::uint16_t);
  void parse_guarded(std::string_view block, std::uint16_t cols, std::uint16_t rows);
  void rebuild();

  term::ScreenParser parser_;
  std::unique_ptr<term::ScreenPerformer> performer_;
  std::string carry_;
};

// End offsets (one past the last byte, counted from the block's start) of
// every occurrence of `marker` in carry + block that ends inside the block.
std::vector<std::size_t> find_marker_ends(std::string_view carry, std::string_view block,
                                          std::string_view marker);

void screen_feed(SessionScreen& s, std::string_view block, std::uint16_t cols, std::uint16_t rows);
// The last n rows of the shown grid as text; empty when the model fails.
std::string last_lines_text(SessionScreen& s, std::size_t n);

// Attach snapshot: redraws the session's screen on an empty terminal.
std::string screen_snapshot(SessionScreen& s);
std::string screen_formatted_within(term::Screen& screen, std::size_t limit);
std::string snapshot_with_history(term::Screen& screen, std::string_view label, std::size_t limit);

}  // namespace brisel::runner::vt
