#include "term/screen.hpp"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace brisel::term {

namespace {

// DEC special graphics for 0x5F-0x7E.
constexpr char32_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};

void erase_with(Cell& c, const Attrs& pen) {
  c = Cell{};
  c.fg = pen.fg;
  c.bg = pen.bg;
  c.mode = pen.mode;
}

std::uint16_t param_or_default(const Params& p, std::size_t i, std::uint16_t def) {
  if (i >= p.size()) return def;
  std::uint16_t v = p.first(i);
  return v == 0 ? def : v;
}

bool usable_link_text(std::string_view s) {
  // Valid UTF-8 without C0 controls, DEL or C1 controls.
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return false;
      ++i;
      continue;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(need) >= s.size()) return false;
    for (int k = 1; k <= need; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if (c < lo || c > hi) return false;
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp >= 0x80 && cp <= 0x9F) return false;
    i += static_cast<std::size_t>(need) + 1;
  }
  return true;
}

bool only_white(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  return true;
}

}  // namespace

// ---- SGR ----

void apply_sgr(Attrs& pen, const Params& params) {
  auto reset = [&] {
    pen.fg = Color{};
    pen.bg = Color{};
    pen.mode = 0;
  };
  if (params.empty()) {
    reset();
    return;
  }
  std::size_t i = 0;
  const std::size_t n = params.size();
  while (i < n) {
    const std::uint16_t* g = params.group(i);
    std::size_t glen = params.group_len(i);
    std::uint16_t v = g[0];
    if (glen > 1) {
      // Colon form: only 38/48 with exactly the parts of their selector.
      if (v == 38 || v == 48) {
        Color c;
        bool ok = false;
        if (glen == 3 && g[1] == 5) {
          if (g[2] > 255) return;
          c = Color::indexed(static_cast<std::uint8_t>(g[2]));
          ok = true;
        } else if (glen == 5 && g[1] == 2) {
          if (g[2] > 255 || g[3] > 255 || g[4] > 255) return;
          c = Color::rgb(static_cast<std::uint8_t>(g[2]), static_cast<std::uint8_t>(g[3]),
                         static_cast<std::uint8_t>(g[4]));
          ok = true;
        }
        if (ok) (v == 38 ? pen.fg : pen.bg) = c;
      }
      ++i;
      continue;
    }
    switch (v) {
      case 0: reset(); break;
      case 1: pen.mode = static_cast<std::uint8_t>((pen.mode & ~kIntensityMask) | kBold); break;
      case 2: pen.mode = static_cast<std::uint8_t>((pen.mode & ~kIntensityMask) | kDim); break;
      case 3: pen.mode |= kItalic; break;
      case 4: pen.mode |= kUnderline; break;
      case 7: pen.mode |= kInverse; break;
      case 22: pen.mode &= static_cast<std::uint8_t>(~kIntensityMask); break;
      case 23: pen.mode &= static_cast<std::uint8_t>(~kItalic); break;
      case 24: pen.mode &= static_cast<std::uint8_t>(~kUnderline); break;
      case 27: pen.mode &= static_cast<std::uint8_t>(~kInverse); break;
      case 39: pen.fg = Color{}; break;
      case 49: pen.bg = Color{}; break;
      case 38:
      case 48: {
        // Semicolon form: the selector and values follow as parameters.
        auto plain = [&](std::size_t k, std::uint16_t& out) {
          if (k >= n || params.group_len(k) != 1) return false;
          out = params.first(k);
          return true;
        };
        std::uint16_t sel;
        if (!plain(i + 1, sel)) return;
        Color c;
        if (sel == 5) {
          std::uint16_t idx;
          if (!plain(i + 2, idx) || idx > 255) return;
          c = Color::indexed(static_cast<std::uint8_t>(idx));
          i += 2;
        } else if (sel == 2) {
          std::uint16_t r, gg, b;
          if (!plain(i + 2, r) || !plain(i + 3, gg) || !plain(i + 4, b)) return;
          if (r > 255 || gg > 255 || b > 255) return;
          c = Color::rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(gg),
                         static_cast<std::uint8_t>(b));
          i += 4;
        } else {
          return;
        }
        (v == 38 ? pen.fg : pen.bg) = c;
        break;
      }
      default:
        if (v >= 30 && v <= 37) pen.fg = Color::indexed(static_cast<std::uint8_t>(v - 30));
        else if (v >= 40 && v <= 47) pen.bg = Color::indexed(static_cast<std::uint8_t>(v - 40));
        else if (v >= 90 && v <= 97) pen.fg = Color::indexed(static_cast<std::uint8_t>(v - 82));
        else if (v >= 100 && v <= 107) pen.bg = Color::indexed(static_cast<std::uint8_t>(v - 92));
        break;
    }
    ++i;
  }
}

// ---- Screen ----

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_len)
    : primary_(Size{rows, cols}, scrollback_len), alternate_(Size{rows, cols}, 0) {
  primary_.allocate_rows();
  reset_tabs();
}

void Screen::set_size(std::uint16_t rows, std::uint16_t cols) {
  std::uint16_t old_cols = primary_.cols();
  primary_.set_size(rows, cols);
  alternate_.set_size(rows, cols);
  if (primary_.cols() != old_cols) reset_tabs();
}

void Screen::reset() {
  Size s = primary_.size();
  std::size_t len = primary_.scrollback_len();
  primary_ = Grid(s, len);
  primary_.allocate_rows();
  alternate_ = Grid(s, 0);
  links_.clear();
  link_skip_ = 0;
  links_used_ = false;
  pen_ = Attrs{};
  mouse_encoding_ = MouseProtocolEncoding::Default;
  mouse_mode_ = MouseProtocolMode::None;
  modes_ = 0;
  autowrap_ = true;
  insert_mode_ = false;
  charsets_ = Charsets{};
  saved_charsets_ = Charsets{};
  last_char_ = 0;
  reset_tabs();
}

void Screen::reset_tabs() {
  std::uint16_t cols = primary_.cols();
  tabs_.assign(cols, false);
  for (std::uint16_t c = 8; c < cols; c += 8) tabs_[c] = true;
}

bool Screen::default_tabs() const {
  for (std::size_t c = 0; c < tabs_.size(); ++c)
    if (tabs_[c] != (c != 0 && c % 8 == 0)) return false;
  return true;
}

std::uint16_t Screen::next_tab(std::uint16_t col) const {
  std::uint16_t cols = grid().cols();
  for (std::uint32_t c = col + 1u; c < cols; ++c)
    if (c < tabs_.size() && tabs_[c]) return static_cast<std::uint16_t>(c);
  return static_cast<std::uint16_t>(cols - 1);
}

std::uint16_t Screen::prev_tab(std::uint16_t col) const {
  std::uint16_t c = std::min<std::uint16_t>(col, grid().cols());
  while (c > 0) {
    --c;
    if (c < tabs_.size() && tabs_[c]) return c;
  }
  return 0;
}

void Screen::print_char(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD) return;
  if (c >= 0x5F && c <= 0x7E && graphics_active()) c = kDecGraphics[c - 0x5F];
  int w = char_width(c);
  if (w < 0) return;
  if (w > 0) last_char_ = c;
  put_char(c, w);
}

void Screen::print_ascii(const char* s, std::size_t n) {
  if (n == 0) return;
  if (graphics_active() || insert_mode_ || !autowrap_) {
    for (std::size_t i = 0; i < n; ++i) print_char(static_cast<unsigned char>(s[i]));
    return;
  }
  last_char_ = static_cast<unsigned char>(s[n - 1]);
  Grid& g = grid();
  const std::uint16_t cols = g.cols();
  const CellHead head = CellHead::ascii(pen_);
  std::size_t i = 0;
  while (i < n) {
    Pos p = g.pos();
    if (p.col >= cols) {
      put_char(static_cast<unsigned char>(s[i]), 1);
      ++i;
      continue;
    }
    std::size_t k = std::min<std::size_t>(n - i, cols - p.col);
    Cell* cells = g.cursor_row().data_upto(p.col + k);
    std::size_t j = 0;
    for (; j < k; ++j) {
      Cell& c = cells[p.col + j];
      if (c.len & (kWideBit | kWideContBit)) break;
      c.set_head(head);
      c.text[0] = s[i + j];
    }
    p.col = static_cast<std::uint16_t>(p.col + j);
    g.set_pos(p);
    i += j;
    if (j < k) {
      put_char(static_cast<unsigned char>(s[i]), 1);
      ++i;
    }
  }
}

void Screen::put_char(char32_t ch, int w) {
  Grid& g = grid();
  const std::uint16_t cols = g.cols();
  char utf8[4];
  std::uint8_t nbytes = encode_utf8(ch, utf8);
  if (w >= 2 && cols < 2) return;  // a wide character cannot be placed on one column
  Pos p = g.pos();
  if (w > 0 && static_cast<std::uint16_t>(cols - w) < p.col) {
    if (!autowrap_) {
      p.col = static_cast<std::uint16_t>(cols - std::min(w, 2));
      g.set_pos(p);
    } else {
      const Cell& last = g.cursor_row().get(cols - 1u);
      bool occupied = last.has_contents() || last.is_wide_continuation();
      std::uint16_t r = p.row;
      bool inside = r >= g.scroll_top() && r <= g.scroll_bottom();
      std::uint16_t nr = sat_add(r, 1);
      int left = r;
      bool below;
      if (inside && nr > g.scroll_bottom()) {
        nr = g.scroll_bottom();
        g.set_pos(Pos{nr, 0});
        g.scroll_up(1);
        left = static_cast<int>(nr) - 1;
        below = true;
      } else {
        if (!inside) nr = std::min<std::uint16_t>(nr, g.rows() - 1);
        below = nr == r + 1;
      }
      p = Pos{nr, 0};
      g.set_pos(p);
      if (left >= 0) g.row_list()[static_cast<std::size_t>(left)].set_wrapped(below && occupied);
    }
  }
  Row& row = g.cursor_row();
  if (w >= 1) {
    if (insert_mode_ && p.col < cols) g.insert_chars(static_cast<std::uint16_t>(std::min(w, 2)));
    // At most the cell, its wide half and the neighbour after them change.
    Cell* cells = row.data_upto(std::size_t(std::min<std::uint16_t>(p.col, cols - 1)) + 3);
    std::uint16_t col = std::min<std::uint16_t>(p.col, cols - 1);
    Cell& cell = cells[col];
    if (cell.is_wide_continuation() && col > 0) erase_with(cells[col - 1], pen_);
    if (cell.is_wide() && col + 1u < cols) {
      Cell& right = cells[col + 1];
      right = Cell{};
      right.set_ascii(' ', pen_);
    }
    cell.set_char(utf8, nbytes, w >= 2, pen_);
    col = sat_add(col, 1);
    if (w >= 2) {
      if (col < cols) {
        if (cells[col].is_wide() && col + 1u < cols) {
          erase_with(cells[col + 1], pen_);
          if (col + 1u == cols - 1u) row.set_wrapped(false);
        }
        cells[col].make_wide_continuation();
      }
      col = sat_add(col, 1);
    }
    if (!autowrap_ && col >= cols) col = static_cast<std::uint16_t>(cols - 1);
    g.set_pos(Pos{p.row, col});
    return;
  }
  // A combining character joins the previous cell.
  if (p.col > 0) {
    Cell* cells = row.data();
    std::uint16_t t = static_cast<std::uint16_t>(std::min(p.col, cols) - 1);
    if (cells[t].is_wide_continuation() && t > 0) --t;
    cells[t].append_combining(utf8, nbytes);
  } else if (p.row > 0 && g.row_list()[p.row - 1u].wrapped()) {
    Row& above = g.row_list()[p.row - 1u];
    Cell* cells = above.data();
    std::uint16_t t = static_cast<std::uint16_t>(cols - 1);
    if (cells[t].is_wide_continuation() && t > 0) --t;
    cells[t].append_combining(utf8, nbytes);
  }
}

void Screen::execute(std::uint8_t b) {
  Grid& g = grid();
  Pos p = g.pos();
  last_char_ = 0;
  switch (b) {
    case 8:
      if (p.col > 0) {
        p.col = static_cast<std::uint16_t>(std::min(p.col, g.cols()) - 1);
        g.set_pos(p);
      }
      break;
    case 9:
      p.col = next_tab(p.col);
      g.set_pos(p);
      break;
    case 10:
    case 11:
    case 12:
      g.line_feed();
      break;
    case 13:
      p.col = 0;
      g.set_pos(p);
      break;
    case 14:
      charsets_.shifted = true;
      break;
    case 15:
      charsets_.shifted = false;
      break;
    default:
      break;
  }
}

void Screen::save_cursor() {
  grid().save_cursor(pen_);
  saved_charsets_ = charsets_;
}

void Screen::restore_cursor() {
  grid().restore_cursor(pen_);
  charsets_ = saved_charsets_;
}

void Screen::esc_dispatch(const Intermediates& inter, std::uint8_t final) {
  last_char_ = 0;
  if (inter.len == 1 && (inter.bytes[0] == '(' || inter.bytes[0] == ')')) {
    if (final != '0' && final != 'B') return;
    bool graphics = final == '0';
    (inter.bytes[0] == '(' ? charsets_.g0_graphics : charsets_.g1_graphics) = graphics;
    return;
  }
  if (inter.len != 0) return;
  Grid& g = grid();
  switch (final) {
    case '7': save_cursor(); break;
    case '8': restore_cursor(); break;
    case '=': modes_ |= kModeAppKeypad; break;
    case '>': modes_ &= static_cast<std::uint8_t>(~kModeAppKeypad); break;
    case 'M': {
      Pos p = g.pos();
      if (p.row == g.scroll_top() || p.row == 0) {
        g.scroll_down(1);
      } else {
        p.row = static_cast<std::uint16_t>(p.row - 1);
        g.set_pos(p);
      }
      break;
    }
    case 'c': reset(); break;
    case 'D': g.line_feed(); break;
    case 'E': {
      Pos p = g.pos();
      p.col = 0;
      g.set_pos(p);
      g.line_feed();
      break;
    }
    case 'H': {
      std::uint16_t c = std::min<std::uint16_t>(g.pos().col, g.cols() - 1);
      if (c < tabs_.size()) tabs_[c] = true;
      break;
    }
    default: break;
  }
}

void Screen::erase_in_display(std::uint16_t mode) {
  Grid& g = grid();
  switch (mode) {
    case 0: g.erase_below(pen_); break;
    case 1: g.erase_above(pen_); break;
    case 2: g.erase_all(pen_); break;
    default: break;
  }
}

void Screen::erase_in_line(std::uint16_t mode) {
  Grid& g = grid();
  switch (mode) {
    case 0: g.erase_right(pen_); break;
    case 1: g.erase_left(pen_); break;
    case 2: g.erase_row(pen_); break;
    default: break;
  }
}

void Screen::set_private_mode(std::uint16_t mode, bool on) {
  Grid& g = grid();
  auto set_mouse = [&](MouseProtocolMode m) {
    if (on) mouse_mode_ = m;
    else if (mouse_mode_ == m) mouse_mode_ = MouseProtocolMode::None;
  };
  auto set_enc = [&](MouseProtocolEncoding e) {
    if (on) mouse_encoding_ = e;
    else if (mouse_encoding_ == e) mouse_encoding_ = MouseProtocolEncoding::Default;
  };
  // The cursor stays where it is when the screens switch, as in xterm (the
  // page draws with xterm.js; a re-attach must not move the cursor).
  auto enter_alternate = [&] {
    if (alternate_active()) return;
    primary_.set_scrollback_offset(0);
    modes_ |= kModeAltScreen;
    alternate_.allocate_rows();
    alternate_.set_pos(primary_.pos());
  };
  auto leave_alternate = [&] {
    if (!alternate_active()) return;
    modes_ &= static_cast<std::uint8_t>(~kModeAltScreen);
    primary_.set_pos(alternate_.pos());
  };
  switch (mode) {
    case 1: set_mode_bit(kModeAppCursor, on); break;
    case 6:
      g.set_origin_mode(on);
      g.set_pos(on ? Pos{g.scroll_top(), 0} : Pos{});
      break;
    case 7: autowrap_ = on; break;
    case 9: set_mouse(MouseProtocolMode::Press); break;
    case 25: set_mode_bit(kModeHideCursor, !on); break;
    case 47:
      if (on) enter_alternate();
      else leave_alternate();
      break;
    case 1000: set_mouse(MouseProtocolMode::PressRelease); break;
    case 1002: set_mouse(MouseProtocolMode::ButtonMotion); break;
    case 1003: set_mouse(MouseProtocolMode::AnyMotion); break;
    case 1005: set_enc(MouseProtocolEncoding::Utf8); break;
    case 1006: set_enc(MouseProtocolEncoding::Sgr); break;
    case 1047:
      // As 47, but the alternate screen is cleared when it is left.
      if (on) {
        enter_alternate();
      } else if (alternate_active()) {
        alternate_.erase_all(pen_);
        leave_alternate();
      }
      break;
    case 1049:
      if (on) {
        save_cursor();
        if (!alternate_active()) alternate_.clear();
        enter_alternate();
      } else {
        leave_alternate();
        restore_cursor();
      }
      break;
    case 2004: set_mode_bit(kModeBracketedPaste, on); break;
    default: break;
  }
}

void Screen::csi_dispatch(const Params& params, const Intermediates& inter, std::uint8_t final) {
  // Colour changes outnumber every other sequence in coloured output: they
  // are taken before the rest of the table.
  if (final == 'm' && inter.len == 0) {
    last_char_ = 0;
    apply_sgr(pen_, params);
    return;
  }
  Grid& g = grid();
  if (final != 'b') last_char_ = 0;
  if (inter.is("?")) {
    switch (final) {
      case 'J': erase_in_display(params.empty() ? 0 : params.first(0)); break;
      case 'K': erase_in_line(params.empty() ? 0 : params.first(0)); break;
      case 'h':
      case 'l':
        for (std::size_t i = 0; i < params.size(); ++i)
          if (params.group_len(i) == 1) set_private_mode(params.first(i), final == 'h');
        break;
      default: break;
    }
    return;
  }
  if (inter.len != 0) return;
  auto p1 = [&] { return param_or_default(params, 0, 1); };
  Pos pos = g.pos();
  const std::uint16_t rows = g.rows(), cols = g.cols();
  switch (final) {
    case '@': g.insert_chars(p1()); break;
    case 'A': g.cursor_up(p1()); break;
    case 'B': g.cursor_down(p1()); break;
    case 'C':
      pos.col = std::min<std::uint16_t>(sat_add(pos.col, p1()), cols - 1);
      g.set_pos(pos);
      break;
    case 'D':
      pos.col = sat_sub(pos.col, p1());
      g.set_pos(pos);
      break;
    case 'E': g.cursor_next_line(p1()); break;
    case 'F': g.cursor_prev_line(p1()); break;
    case 'G':
      pos.col = std::min<std::uint16_t>(static_cast<std::uint16_t>(p1() - 1), cols - 1);
      g.set_pos(pos);
      break;
    case 'H':
    case 'f':
      g.set_cursor(param_or_default(params, 0, 1), param_or_default(params, 1, 1));
      break;
    case 'J': erase_in_display(params.empty() ? 0 : params.first(0)); break;
    case 'K': erase_in_line(params.empty() ? 0 : params.first(0)); break;
    case 'L': g.insert_lines(p1()); break;
    case 'M': g.delete_lines(p1()); break;
    case 'P': g.delete_chars(p1()); break;
    case 'S': g.scroll_up(p1()); break;
    case 'T': g.scroll_down(p1()); break;
    case 'X': g.erase_chars(p1(), pen_); break;
    case 'd':
      pos.row = std::min<std::uint16_t>(static_cast<std::uint16_t>(p1() - 1), rows - 1);
      g.set_pos(pos);
      break;
    case 'r': {
      std::uint16_t t = param_or_default(params, 0, 1);
      std::uint16_t b = param_or_default(params, 1, rows);
      g.set_scroll_region(static_cast<std::uint16_t>(t - 1),
                          std::min<std::uint16_t>(static_cast<std::uint16_t>(b - 1), rows - 1));
      break;
    }
    case 'b': {
      // REP, limited to the rest of the row.
      if (last_char_ == 0) break;
      std::uint16_t n = std::min<std::uint16_t>(p1(), sat_sub(cols, pos.col));
      char32_t c = last_char_;
      int w = char_width(c);
      for (std::uint16_t i = 0; i < n; ++i) put_char(c, w);
      break;
    }
    case 'g': {
      std::uint16_t m = params.empty() ? 0 : params.first(0);
      if (m == 0) {
        std::uint16_t c = std::min<std::uint16_t>(pos.col, cols - 1);
        if (c < tabs_.size()) tabs_[c] = false;
      } else if (m == 3) {
        std::fill(tabs_.begin(), tabs_.end(), false);
      }
      break;
    }
    case 'I': {
      std::uint16_t n = std::min<std::uint16_t>(p1(), cols);
      for (std::uint16_t i = 0; i < n; ++i) pos.col = next_tab(pos.col);
      g.set_pos(pos);
      break;
    }
    case 'Z': {
      std::uint16_t n = std::min<std::uint16_t>(p1(), cols);
      for (std::uint16_t i = 0; i < n; ++i) pos.col = prev_tab(pos.col);
      g.set_pos(pos);
      break;
    }
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    case 'h':
    case 'l':
      for (std::size_t i = 0; i < params.size(); ++i)
        if (params.group_len(i) == 1 && params.first(i) == 4) insert_mode_ = final == 'h';
      break;
    default: break;
  }
}

void Screen::osc_dispatch(const OscFields& f) {
  last_char_ = 0;
  if (f.count >= 3 && f.field[0] == "8") {
    std::string uri(f.field[2]);
    for (std::size_t i = 3; i < f.count; ++i) {
      uri.push_back(';');
      uri.append(f.field[i]);
    }
    set_link(f.field[1], uri, f.count < OscFields::kMax);
  }
}

void Screen::set_link(std::string_view params, std::string_view uri, bool complete) {
  links_used_ = true;
  if (uri.empty()) {
    if (only_white(params)) pen_.link = 0;
    return;
  }
  if (!complete) {
    pen_.link = 0;
    return;
  }
  bool params_ok = params.size() <= LinkTable::kMaxParams && usable_link_text(params);
  if (uri.size() > LinkTable::kMaxUri || !usable_link_text(uri) || !params_ok) {
    pen_.link = 0;
    return;
  }
  if (std::uint16_t found = links_.find(params, uri)) {
    pen_.link = found;
    return;
  }
  if (auto n = links_.insert(params, uri)) {
    pen_.link = *n;
    return;
  }
  if (link_skip_ > 0) {
    --link_skip_;
    pen_.link = 0;
    return;
  }
  sweep_links();
  auto n = links_.insert(params, uri);
  pen_.link = n ? *n : 0;
}

void Screen::sweep_links() {
  std::bitset<LinkTable::kMaxSlots + 1> used;
  auto mark = [&](const Row& r) {
    for (const Cell& c : r.cells())
      if (c.link <= LinkTable::kMaxSlots) used.set(c.link);
  };
  for (const Grid* g : {&primary_, &alternate_}) {
    for (const Row& r : g->row_list()) mark(r);
    for (const PackedRow& r : g->scrollback())
      r.for_each_link([&](std::uint16_t link) {
        if (link <= LinkTable::kMaxSlots) used.set(link);
      });
  }
  std::size_t freed = 0;
  for (std::size_t n = 1; n <= links_.slots(); ++n) {
    if (!used.test(n) && links_.get(static_cast<std::uint16_t>(n))) {
      links_.free(static_cast<std::uint16_t>(n));
      ++freed;
    }
  }
  std::size_t f = std::max<std::size_t>(freed, 1);
  link_skip_ = f >= 256 ? 0 : 256 - f;
}

std::size_t Screen::bytes_held() const {
  std::size_t total = sizeof(Screen) + primary_.bytes_held() + alternate_.bytes_held() +
                      tabs_.capacity() / 8;
  for (std::size_t n = 1; n <= links_.slots(); ++n)
    if (const Link* l = links_.get(static_cast<std::uint16_t>(n)))
      total += sizeof(Link) + l->params.capacity() + l->uri.capacity();
  return total;
}

// ---- ScreenPerformer ----

void ScreenPerformer::csi_dispatch(const Params& params, const Intermediates& inter, bool,
                                   std::uint8_t final) {
  if (inter.is(" ") && final == 'q') {
    std::uint16_t ps = params.empty() ? 0 : params.first(0);
    if (ps == 0) cursor_style.reset();
    else if (ps <= 6) cursor_style = ps;
    return;
  }
  if (inter.is("?") && (final == 'h' || final == 'l')) {
    for (std::size_t i = 0; i < params.size(); ++i)
      if (params.group_len(i) == 1 && params.first(i) == 1004) focus_reporting = final == 'h';
  }
  screen.csi_dispatch(params, inter, final);
}

}  // namespace brisel::term
