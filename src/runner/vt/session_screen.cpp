#include "runner/vt/session_screen.hpp"

#include <algorithm>
#include <cstring>

#include "term/byte_scan.hpp"

namespace brisel::runner::vt {

namespace {
thread_local bool t_quiet = false;
// Erase scrollback and full reset: the screen is rebuilt or reset after each.
constexpr std::string_view kCutMarkers[] = {"\033[3J", "\033c"};
std::function<void(std::string_view)>& fault_hook() {
  static std::function<void(std::string_view)> f;
  return f;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the code point ending at `end` (text written by the screen is valid UTF-8).
char32_t last_char(std::string_view s, std::size_t& start) {
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  start = i;
  auto b = static_cast<unsigned char>(s[i]);
  char32_t cp;
  std::size_t n;
  if (b < 0x80) return b;
  if (b >= 0xF0) { cp = b & 0x07; n = 3; }
  else if (b >= 0xE0) { cp = b & 0x0F; n = 2; }
  else { cp = b & 0x1F; n = 1; }
  for (std::size_t k = 1; k <= n && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

std::string_view trim_end_white(std::string_view s) {
  while (!s.empty()) {
    std::size_t start;
    if (!is_white_space(last_char(s, start))) break;
    s = s.substr(0, start);
  }
  return s;
}
}  // namespace

bool quiet_mark() { return t_quiet; }
QuietMark::QuietMark() : was_(t_quiet) { t_quiet = true; }
QuietMark::~QuietMark() { t_quiet = was_; }

void SessionScreen::set_fault_for_tests(std::function<void(std::string_view)> fault) {
  fault_hook() = std::move(fault);
}

SessionScreen::SessionScreen(std::uint16_t cols, std::uint16_t rows)
    : performer_(std::make_unique<term::ScreenPerformer>(rows, cols, kScrollbackRows)) {}

void SessionScreen::resize(std::uint16_t cols, std::uint16_t rows) {
  QuietMark q;
  try {
    performer_->screen.set_size(rows, cols);
  } catch (...) {
    // A failed resize leaves the screen as the failure left it.
  }
}

void SessionScreen::parse_guarded(std::string_view block, std::uint16_t cols, std::uint16_t rows) {
  if (block.empty()) return;
  QuietMark q;
  try {
    if (fault_hook()) fault_hook()(block);
    parser_.advance(*performer_, block);
    return;
  } catch (...) {
  }
  // The rest of the block is lost; later output lands on a fresh screen.
  bool links_used = performer_->screen.links_used();
  auto style = performer_->cursor_style;
  bool focus = performer_->focus_reporting;
  performer_ = std::make_unique<term::ScreenPerformer>(rows, cols, kScrollbackRows);
  performer_->cursor_style = style;
  performer_->focus_reporting = focus;
  parser_.reset();
  if (links_used) {
    try {
      parser_.advance(*performer_, std::string_view("\033]8;;\033\\"));
    } catch (...) {
    }
  }
}

void SessionScreen::rebuild() {
  QuietMark q;
  try {
    const term::Screen& old = performer_->screen;
    std::string bytes;
    old.write_contents_formatted(bytes, old.link_table());
    old.write_input_mode_formatted(bytes);
    const term::Grid& g = old.grid();
    auto fresh = std::make_unique<term::ScreenPerformer>(g.rows(), g.cols(), kScrollbackRows);
    fresh->cursor_style = performer_->cursor_style;
    fresh->focus_reporting = performer_->focus_reporting;
    term::ScreenParser parser;
    parser.advance(*fresh, bytes);
    performer_ = std::move(fresh);
    parser_ = parser;
  } catch (...) {
    // The old screen stays.
  }
}

std::vector<std::size_t> find_marker_ends(std::string_view carry, std::string_view block,
                                          std::string_view marker) {
  std::vector<std::size_t> ends;
  if (marker.empty()) return ends;
  // Occurrences that start in the carry and end in the block.
  if (!carry.empty()) {
    std::string joined(carry);
    joined.append(block.substr(0, std::min(block.size(), marker.size() - 1)));
    for (std::size_t p = joined.find(marker); p != std::string::npos && p < carry.size();
         p = joined.find(marker, p + 1)) {
      std::size_t end = p + marker.size();
      if (end > carry.size()) ends.push_back(end - carry.size());
    }
  }
  const char* end = block.data() + block.size();
  for (const char* at = block.data();; ++at) {
    at = term::find_marker(at, end, marker);
    if (at == end) break;
    ends.push_back(static_cast<std::size_t>(at - block.data()) + marker.size());
  }
  return ends;
}

void screen_feed(SessionScreen& s, std::string_view block, std::uint16_t cols, std::uint16_t rows) {
  enum Kind { EraseScrollback, FullReset };
  // Most blocks hold neither marker: one pass says so, and then only a
  // marker begun in the carry can end in the block's first bytes.
  const char* end = block.data() + block.size();
  std::string_view scan = block;
  if (term::find_any_head<kCutMarkers>(block.data(), end) == end) scan = block.substr(0, std::min<std::size_t>(block.size(), 3));
  std::vector<std::pair<std::size_t, Kind>> cuts;
  for (std::size_t e : find_marker_ends(s.carry_, scan, kCutMarkers[0])) cuts.emplace_back(e, EraseScrollback);
  for (std::size_t e : find_marker_ends(s.carry_, scan, kCutMarkers[1])) cuts.emplace_back(e, FullReset);
  std::sort(cuts.begin(), cuts.end());
  std::size_t start = 0;
  for (auto [cut, kind] : cuts) {
    s.parse_guarded(block.substr(start, cut - start), cols, rows);
    start = cut;
    if (kind == FullReset) {
      s.performer_->cursor_style.reset();
      s.performer_->focus_reporting = false;
    } else {
      s.rebuild();
    }
  }
  s.parse_guarded(block.substr(start), cols, rows);
  if (block.size() >= 3) {
    s.carry_.assign(block.substr(block.size() - 3));
  } else {
    s.carry_.append(block);
    if (s.carry_.size() > 3) s.carry_.erase(0, s.carry_.size() - 3);
  }
}

std::string last_lines_text(SessionScreen& s, std::size_t n) {
  QuietMark q;
  try {
    term::Grid& g = s.screen().grid();
    struct Line {
      std::string text;
      bool wrapped;
    };
    std::vector<Line> lines;
    const auto& sb = g.scrollback();
    std::size_t from = sb.size() > kScrollbackRows ? sb.size() - kScrollbackRows : 0;
    auto take = [&](const term::Row& r) {
      Line l{{}, r.wrapped()};
      r.write_contents(l.text, 0, r.width(), false);
      lines.push_back(std::move(l));
    };
    for (std::size_t i = from; i < sb.size(); ++i) take(sb[i].unpack());
    for (const term::Row& r : g.row_list()) take(r);
    while (!lines.empty() && trim_end_white(lines.back().text).empty()) lines.pop_back();
    std::size_t first = lines.size() > n ? lines.size() - n : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
      if (lines[i].wrapped) {
        out += lines[i].text;
      } else {
        out += trim_end_white(lines[i].text);
        out += '\n';
      }
    }
    g.set_scrollback_offset(0);
    return out;
  } catch (...) {
    return {};
  }
}

}  // namespace brisel::runner::vt
