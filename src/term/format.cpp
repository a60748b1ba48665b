// Formatted output: byte streams that redraw a screen on an empty terminal.
#include <charconv>

#include "term/screen.hpp"

namespace brisel::term {

void append_decimal(std::string& out, unsigned v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_move_to(std::string& out, std::uint16_t row, std::uint16_t col) {
  if (row == 0 && col == 0) {
    out += "\033[H";
    return;
  }
  out += "\033[";
  append_decimal(out, row + 1u);
  out += ';';
  append_decimal(out, col + 1u);
  out += 'H';
}

void write_move_right(std::string& out, std::uint16_t n) {
  if (n == 0) return;
  if (n == 1) {
    out += "\033[C";
    return;
  }
  out += "\033[";
  append_decimal(out, n);
  out += 'C';
}

void write_erase_chars(std::string& out, std::uint16_t n) {
  if (n == 0) return;
  if (n == 1) {
    out += "\033[X";
    return;
  }
  out += "\033[";
  append_decimal(out, n);
  out += 'X';
}

void write_move_from_to(std::string& out, Pos from, Pos to) {
  if (to.row == from.row + 1u && to.col == 0) {
    out += "\r\n";
  } else if (to.row == from.row) {
    if (to.col > from.col) write_move_right(out, static_cast<std::uint16_t>(to.col - from.col));
    else if (to.col < from.col) write_move_to(out, to.row, to.col);
  } else {
    write_move_to(out, to.row, to.col);
  }
}

void write_scroll_region(std::string& out, std::uint16_t top, std::uint16_t bottom) {
  out += "\033[";
  append_decimal(out, top + 1u);
  out += ';';
  append_decimal(out, bottom + 1u);
  out += 'r';
}

namespace {

void sgr_param(std::string& out, bool& first) {
  out += first ? "\033[" : ";";
  first = false;
}

}  // namespace

void write_colour_param(std::string& out, const Color& c, bool fg) {
  if (c.kind == 0) {
    out += fg ? "39" : "49";
  } else if (c.kind == 1) {
    unsigned n = c.v[0];
    if (n < 8) append_decimal(out, (fg ? 30u : 40u) + n);
    else if (n < 16) append_decimal(out, (fg ? 90u : 100u) + (n - 8));
    else {
      out += fg ? "38;5;" : "48;5;";
      append_decimal(out, n);
    }
  } else {
    out += fg ? "38;2;" : "48;2;";
    append_decimal(out, c.v[0]);
    out += ';';
    append_decimal(out, c.v[1]);
    out += ';';
    append_decimal(out, c.v[2]);
  }
}

namespace {

// One SGR sequence with the items of `next` that differ from `prev`.
void write_sgr(std::string& out, const Attrs& next, const Attrs& prev) {
  bool first = true;
  if (!(next.fg == prev.fg)) {
    sgr_param(out, first);
    write_colour_param(out, next.fg, true);
  }
  if (!(next.bg == prev.bg)) {
    sgr_param(out, first);
    write_colour_param(out, next.bg, false);
  }
  std::uint8_t ni = next.mode & kIntensityMask, pi = prev.mode & kIntensityMask;
  if (ni != pi) {
    sgr_param(out, first);
    out += ni == kBold ? "1" : ni == kDim ? "2" : "22";
  }
  auto flag = [&](std::uint8_t bit, const char* on, const char* off) {
    if ((next.mode & bit) != (prev.mode & bit)) {
      sgr_param(out, first);
      out += (next.mode & bit) ? on : off;
    }
  };
  flag(kItalic, "3", "23");
  flag(kUnderline, "4", "24");
  flag(kInverse, "7", "27");
  if (!first) out += 'm';
}

}  // namespace

void write_attrs_diff(std::string& out, const LinkTable& links, const Attrs& next, const Attrs& prev) {
  links.write_diff(out, prev.link, next.link);
  if (next.fg.kind == 0 && next.bg.kind == 0 && next.mode == 0) {
    if (!prev.same_look(next)) out += "\033[m";
    return;
  }
  write_sgr(out, next, prev);
}

void write_mouse_mode_diff(std::string& out, MouseProtocolMode mode, MouseProtocolMode prev) {
  static const char* const on[] = {"", "\033[?9h", "\033[?1000h", "\033[?1002h", "\033[?1003h"};
  static const char* const off[] = {"", "\033[?9l", "\033[?1000l", "\033[?1002l", "\033[?1003l"};
  if (mode == prev) return;
  if (mode != MouseProtocolMode::None) out += on[static_cast<int>(mode)];
  else out += off[static_cast<int>(prev)];
}

void write_mouse_encoding_diff(std::string& out, MouseProtocolEncoding enc, MouseProtocolEncoding prev) {
  static const char* const on[] = {"", "\033[?1005h", "\033[?1006h"};
  static const char* const off[] = {"", "\033[?1005l", "\033[?1006l"};
  if (enc == prev) return;
  if (enc != MouseProtocolEncoding::Default) out += on[static_cast<int>(enc)];
  else out += off[static_cast<int>(prev)];
}

std::pair<Pos, Attrs> Row::write_contents_formatted(std::string& out, std::uint16_t start,
                                                    std::uint16_t width, std::uint16_t row,
                                                    bool wrapping, std::optional<Pos> prev_pos,
                                                    std::optional<Attrs> prev_attrs,
                                                    const LinkTable& links) const {
  const Attrs blank{};
  Pos pos = prev_pos ? *prev_pos
                     : (wrapping ? Pos{static_cast<std::uint16_t>(row - 1), width_} : Pos{row, start});
  Attrs attrs = prev_attrs ? *prev_attrs : blank;

  if (wrapping && get(start).is_default()) {
    if (!attrs.is_default()) {
      write_attrs_diff(out, links, blank, attrs);
      attrs = blank;
    }
    out += " \b";
    write_erase_chars(out, 1);
    pos = Pos{row, 0};
  }

  auto move_for_run = [&](std::uint16_t col) {
    if (wrapping && pos.row + 1u == row && pos.col >= width_) {
      if (col == 0) out += " \b";
      else out.append(col, ' ');
    } else {
      write_move_from_to(out, pos, Pos{row, col});
    }
  };

  bool run_open = false;
  std::uint16_t run_start = 0;
  Attrs run_attrs;
  auto close_run = [&](std::uint16_t col, bool at_end) {
    move_for_run(run_start);
    if (!(attrs == run_attrs)) {
      write_attrs_diff(out, links, run_attrs, attrs);
      attrs = run_attrs;
    }
    if (at_end) out += "\033[K";
    else write_erase_chars(out, static_cast<std::uint16_t>(col - run_start));
    pos = Pos{row, run_start};
    run_open = false;
  };

  std::uint32_t end = std::uint32_t(start) + width;
  for (std::uint32_t ci = start; ci < end; ++ci) {
    auto col = static_cast<std::uint16_t>(ci);
    const Cell& c = get(col);
    if (run_open && (c.has_contents() || !(c.attrs() == run_attrs))) close_run(col, false);
    if (c.is_default()) continue;
    if (!c.has_contents()) {
      if (!run_open) {
        run_open = true;
        run_start = col;
        run_attrs = c.attrs();
      }
    } else {
      Pos here{row, col};
      if (!(pos == here)) {
        bool self_wrap = wrapping && pos.row + 1u == row && col == 0 &&
                         pos.col >= width_ - (c.is_wide() ? 1u : 0u);
        if (!self_wrap) write_move_from_to(out, pos, here);
      }
      Attrs ca = c.attrs();
      if (!(attrs == ca)) {
        write_attrs_diff(out, links, ca, attrs);
        attrs = ca;
      }
      out.append(c.contents_view());
      pos = Pos{row, static_cast<std::uint16_t>(col + (c.is_wide() ? 2 : 1))};
    }
    if (c.is_wide()) ++ci;  // its right half is skipped
  }
  if (run_open) close_run(0, true);
  return {pos, attrs};
}

void Screen::write_contents_formatted(std::string& out, const LinkTable& links) const {
  const Grid& g = grid();
  const std::uint16_t rows = g.rows(), cols = g.cols();
  out += cursor_hidden() ? "\033[?25l" : "\033[?25h";
  if (links_used_) out += "\033]8;;\033\\";
  out += "\033[m\033[H\033[J";
  if (!default_tabs()) {
    out += "\033[3g";
    for (std::size_t c = 0; c < tabs_.size() && c < cols; ++c) {
      if (!tabs_[c]) continue;
      write_move_to(out, 0, static_cast<std::uint16_t>(c));
      out += "\033H";
    }
    out += "\033[H";
  }

  Pos pos{};
  Attrs attrs{};
  auto vis = g.visible_rows();
  for (std::size_t i = 0; i < vis.size(); ++i) {
    bool wrapping = i > 0 && vis[i - 1]->wrapped();
    auto r = vis[i]->write_contents_formatted(out, 0, cols, static_cast<std::uint16_t>(i), wrapping,
                                              pos, attrs, links);
    pos = r.first;
    attrs = r.second;
  }

  const Pos cur = g.pos();
  const bool full = g.scroll_top() == 0 && g.scroll_bottom() + 1u == rows;
  auto go_to = [&](Pos to) {
    if (full) write_move_from_to(out, pos, to);
    else write_move_to(out, to.row, to.col);
  };
  auto last_cell_col = [&](const Row& r) -> std::uint16_t {
    std::uint16_t c = static_cast<std::uint16_t>(cols - 1);
    if (r.get(c).is_wide_continuation() && c > 0) --c;
    return c;
  };
  auto rewrite_cell = [&](const Cell& cell) {
    write_attrs_diff(out, links, cell.attrs(), attrs);
    out.append(cell.contents_view());
    write_attrs_diff(out, links, attrs, cell.attrs());
  };

  const auto& grid_rows = g.row_list();
  // After a move to the last column: the space puts the terminal in the
  // wrap-pending state; the saved cursor brings that state back after the
  // space is erased with the cell's own attributes.
  auto erased_space = [&](const Cell& e) {
    out += ' ';
    write_attrs_diff(out, links, e.attrs(), attrs);
    out += "\0337\b";
    write_erase_chars(out, 1);
    out += "\0338";
    write_attrs_diff(out, links, attrs, e.attrs());
  };
  // Puts the receiving terminal's cursor in the last-column-written state on
  // the cursor's row, addressed as `row` (relative in origin mode): the last
  // cell is written again, or a space is written and erased between a
  // cursor save and restore.
  auto recreate_pending = [&](std::uint16_t row) {
    const Row& crow = grid_rows[cur.row];
    std::uint16_t lc = last_cell_col(crow);
    if (crow.get(lc).has_contents()) {
      write_move_to(out, row, lc);
      rewrite_cell(crow.get(lc));
      return;
    }
    const Cell& e = crow.get(cols - 1u);
    write_move_to(out, row, static_cast<std::uint16_t>(cols - 1));
    erased_space(e);
  };

  [&] {
    if (g.origin_mode() && !full && (cur.row < g.scroll_top() || cur.row > g.scroll_bottom())) {
      // Origin-relative addressing cannot leave the region: place the cursor
      // while the region is still the whole screen and keep it across the
      // region change with a cursor save and restore.
      out += "\033[?6h";
      if (cur.col >= cols) recreate_pending(cur.row);
      else write_move_to(out, cur.row, cur.col);
      out += "\0337";
      write_scroll_region(out, g.scroll_top(), g.scroll_bottom());
      out += "\0338";
      return;
    }
    if (!full) write_scroll_region(out, g.scroll_top(), g.scroll_bottom());
    if (g.origin_mode()) {
      out += "\033[?6h";
      std::uint16_t rel = sat_sub(cur.row, g.scroll_top());
      if (cur.col >= cols) recreate_pending(rel);
      else write_move_to(out, rel, cur.col);
      return;
    }
    if (!full && cur.row > g.scroll_bottom() && cur.col >= cols) {
      const Row& r = grid_rows[cur.row];
      if (!r.get(last_cell_col(r)).has_contents()) {
        recreate_pending(cur.row);
        return;
      }
    }
    if (cur.col < cols || (cur == pos && full)) {
      if (full) write_move_from_to(out, pos, cur);
      else write_move_to(out, cur.row, cur.col);
      return;
    }
    const Row& crow = grid_rows[cur.row];
    std::uint16_t lc = last_cell_col(crow);
    if (crow.get(lc).has_contents()) {
      go_to(Pos{cur.row, lc});
      rewrite_cell(crow.get(lc));
      return;
    }
    for (int r = static_cast<int>(cur.row) - 1; r >= 0; --r) {
      const Row& rr = grid_rows[static_cast<std::size_t>(r)];
      std::uint16_t rc = last_cell_col(rr);
      const Cell& cell = rr.get(rc);
      if (!cell.has_contents()) continue;
      if (!(full && pos.col >= cols && pos.row == r)) {
        go_to(Pos{static_cast<std::uint16_t>(r), rc});
        rewrite_cell(cell);
      }
      out.append(static_cast<std::size_t>(cur.row - r), '\n');
      return;
    }
    const Cell& e = crow.get(cols - 1u);
    go_to(Pos{cur.row, static_cast<std::uint16_t>(cols - 1)});
    erased_space(e);
  }();

  write_attrs_diff(out, links, pen_, attrs);
  write_linux_state_formatted(out);
}

// Terminal state a raw pty program may set that the redraw above leaves at
// its defaults; written only when it differs from them.
void Screen::write_linux_state_formatted(std::string& out) const {
  if (!autowrap_) out += "\033[?7l";
  if (insert_mode_) out += "\033[4h";
  if (charsets_.g0_graphics) out += "\033(0";
  if (charsets_.g1_graphics) out += "\033)0";
  if (charsets_.shifted) out += "\016";
}

void Screen::write_input_mode_formatted(std::string& out) const {
  out += (modes_ & kModeAppKeypad) ? "\033=" : "\033>";
  out += (modes_ & kModeAppCursor) ? "\033[?1h" : "\033[?1l";
  out += (modes_ & kModeBracketedPaste) ? "\033[?2004h" : "\033[?2004l";
  write_mouse_mode_diff(out, mouse_mode_, MouseProtocolMode::None);
  write_mouse_encoding_diff(out, mouse_encoding_, MouseProtocolEncoding::Default);
}

}  // namespace brisel::term
