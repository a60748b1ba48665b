#pragma once
#include <string>
#include <string_view>

#include "term/screen.hpp"

namespace brisel::term::testing {

// A screen with its parser, fed with whole byte strings.
struct Term {
  Term(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback = 0)
      : perf(rows, cols, scrollback) {}
  Term& feed(std::string_view bytes) {
    parser.advance(perf, bytes);
    return *this;
  }
  Screen& screen() { return perf.screen; }
  Grid& grid() { return perf.screen.grid(); }
  Pos pos() { return grid().pos(); }
  const Cell& cell(std::uint16_t row, std::uint16_t col) { return grid().row_list()[row].get(col); }
  std::string text(std::uint16_t row) {
    std::string out;
    const Row& r = grid().row_list()[row];
    r.write_contents(out, 0, r.width(), false);
    return out;
  }
  std::string formatted() {
    std::string out;
    screen().write_contents_formatted(out, screen().link_table());
    return out;
  }

  ScreenPerformer perf;
  ScreenParser parser;
};

// Cells, cursor and pen of two screens' active grids are the same.
inline std::string diff_screens(const Screen& a, const Screen& b) {
  const Grid& ga = a.grid();
  const Grid& gb = b.grid();
  if (ga.rows() != gb.rows() || ga.cols() != gb.cols()) return "size differs";
  if (!(ga.pos() == gb.pos()))
    return "cursor (" + std::to_string(ga.pos().row) + "," + std::to_string(ga.pos().col) + ") vs (" +
           std::to_string(gb.pos().row) + "," + std::to_string(gb.pos().col) + ")";
  auto same_link = [&](std::uint16_t x, std::uint16_t y) {
    const Link* lx = a.link_table().get(x);
    const Link* ly = b.link_table().get(y);
    if (!lx || !ly) return !lx && !ly;
    return lx->params == ly->params && lx->uri == ly->uri;
  };
  if (!(a.pen().same_look(b.pen())) || !same_link(a.pen().link, b.pen().link)) return "pen differs";
  auto va = ga.visible_rows();
  for (std::uint16_t r = 0; r < ga.rows(); ++r) {
    for (std::uint16_t c = 0; c < ga.cols(); ++c) {
      const Cell& x = va[r]->get(c);
      const Cell& y = gb.row_list()[r].get(c);
      bool same = x.len == y.len && x.mode == y.mode && x.fg == y.fg && x.bg == y.bg &&
                  x.contents_view() == y.contents_view() && same_link(x.link, y.link);
      if (!same)
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": '" + x.contents() + "' vs '" +
               y.contents() + "'";
    }
  }
  return {};
}

// Formats `t`'s screen, feeds the stream to a fresh screen of the same size
// and compares.
inline std::string round_trip_diff(const Screen& s) {
  std::string bytes;
  s.write_contents_formatted(bytes, s.link_table());
  const Grid& g = s.grid();
  Term fresh(g.rows(), g.cols());
  fresh.feed(bytes);
  return diff_screens(s, fresh.screen());
}

}  // namespace brisel::term::testing
