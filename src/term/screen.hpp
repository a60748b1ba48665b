#pragma once
// The terminal screen: primary and alternate grids, the pen, the modes a
// program can switch and the hyperlink table, driven by the parser through
// ScreenPerformer. Besides what a re-rendering console passes on, it handles
// the xterm sequences a raw Linux pty carries (REP, DEC line drawing, insert
// mode, tab stops, autowrap off, IND/NEL/HVP, CSI s/u).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/cell.hpp"
#include "term/grid.hpp"
#include "term/links.hpp"
#include "term/parser.hpp"

namespace brisel::term {

enum class MouseProtocolMode : std::uint8_t { None = 0, Press = 1, PressRelease = 2, ButtonMotion = 3, AnyMotion = 4 };
enum class MouseProtocolEncoding : std::uint8_t { Default = 0, Utf8 = 1, Sgr = 2 };

// Bits of Screen::modes().
inline constexpr std::uint8_t kModeAppKeypad = 0x01;
inline constexpr std::uint8_t kModeAppCursor = 0x02;
inline constexpr std::uint8_t kModeHideCursor = 0x04;
inline constexpr std::uint8_t kModeAltScreen = 0x08;
inline constexpr std::uint8_t kModeBracketedPaste = 0x10;

// Applies SGR parameters to a pen.
void apply_sgr(Attrs& pen, const Params& params);

class Screen {
 public:
  Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_len);

  void set_size(std::uint16_t rows, std::uint16_t cols);
  void reset();

  // The active grid (the alternate one while the alternate screen is on).
  Grid& grid() { return alternate_active() ? alternate_ : primary_; }
  const Grid& grid() const { return alternate_active() ? alternate_ : primary_; }
  Grid& primary_grid() { return primary_; }
  const Grid& primary_grid() const { return primary_; }
  Grid& alternate_grid() { return alternate_; }
  const Grid& alternate_grid() const { return alternate_; }

  std::uint8_t modes() const { return modes_; }
  void set_mode_bit(std::uint8_t bit, bool on) {
    modes_ = on ? static_cast<std::uint8_t>(modes_ | bit) : static_cast<std::uint8_t>(modes_ & ~bit);
  }
  bool alternate_active() const { return (modes_ & kModeAltScreen) != 0; }
  bool cursor_hidden() const { return (modes_ & kModeHideCursor) != 0; }
  const Attrs& pen() const { return pen_; }
  Attrs& pen() { return pen_; }
  MouseProtocolMode mouse_mode() const { return mouse_mode_; }
  MouseProtocolEncoding mouse_encoding() const { return mouse_encoding_; }
  bool links_used() const { return links_used_; }
  std::size_t link_skip() const { return link_skip_; }
  const LinkTable& link_table() const { return links_; }
  bool autowrap() const { return autowrap_; }
  bool insert_mode() const { return insert_mode_; }

  // Parser actions.
  void print_char(char32_t c);
  void print_ascii(const char* s, std::size_t n);
  void execute(std::uint8_t b);
  void esc_dispatch(const Intermediates& inter, std::uint8_t final);
  void csi_dispatch(const Params& params, const Intermediates& inter, std::uint8_t final);
  void osc_dispatch(const OscFields& fields);
  void set_link(std::string_view params, std::string_view uri, bool complete);

  // Redraw of the active grid for an empty terminal of the same size.
  void write_contents_formatted(std::string& out, const LinkTable& links) const;
  // The input modes (keypad, cursor keys, bracketed paste, mouse).
  void write_input_mode_formatted(std::string& out) const;

  std::size_t bytes_held() const;

 private:
  struct Charsets {
    bool g0_graphics = false;
    bool g1_graphics = false;
    bool shifted = false;  // SO: G1 is in use
  };

  void put_char(char32_t c, int w);
  void erase_in_display(std::uint16_t mode);
  void erase_in_line(std::uint16_t mode);
  void set_private_mode(std::uint16_t mode, bool on);
  void save_cursor();
  void restore_cursor();
  void reset_tabs();
  std::uint16_t next_tab(std::uint16_t col) const;
  std::uint16_t prev_tab(std::uint16_t col) const;
  bool graphics_active() const {
    return charsets_.shifted ? charsets_.g1_graphics : charsets_.g0_graphics;
  }
  void sweep_links();
  void write_linux_state_formatted(std::string& out) const;
  bool default_tabs() const;

  Grid primary_;
  Grid alternate_;
  LinkTable links_;
  std::size_t link_skip_ = 0;
  bool links_used_ = false;
  Attrs pen_;
  MouseProtocolEncoding mouse_encoding_ = MouseProtocolEncoding::Default;
  MouseProtocolMode mouse_mode_ = MouseProtocolMode::None;
  std::uint8_t modes_ = 0;
  // Linux pty extensions.
  bool autowrap_ = true;
  bool insert_mode_ = false;
  Charsets charsets_;
  Charsets saved_charsets_;
  std::vector<bool> tabs_;
  char32_t last_char_ = 0;  // for REP; 0 when nothing may be repeated
};

// What the parser drives: the screen plus the cursor style and the
// focus-reporting flag.
class ScreenPerformer {
 public:
  ScreenPerformer(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_len)
      : screen(rows, cols, scrollback_len) {}

  Screen screen;
  std::optional<std::uint16_t> cursor_style;
  bool focus_reporting = false;

  void print(char32_t c) { screen.print_char(c); }
  void print_ascii(const char* s, std::size_t n) { screen.print_ascii(s, n); }
  void execute(std::uint8_t b) { screen.execute(b); }
  void esc_dispatch(const Intermediates& inter, bool, std::uint8_t final) {
    screen.esc_dispatch(inter, final);
  }
  void csi_dispatch(const Params& params, const Intermediates& inter, bool, std::uint8_t final);
  void osc_dispatch(const OscFields& fields, bool) { screen.osc_dispatch(fields); }
  void hook(const Params&, const Intermediates&, bool, std::uint8_t) {}
  void put(std::uint8_t) {}
  void unhook() {}
};

using ScreenParser = Parser<ScreenPerformer>;

// Writers shared by the formatted output and the attach snapshot.
void write_move_to(std::string& out, std::uint16_t row, std::uint16_t col);
void write_move_right(std::string& out, std::uint16_t n);
void write_erase_chars(std::string& out, std::uint16_t n);
void write_move_from_to(std::string& out, Pos from, Pos to);
void write_scroll_region(std::string& out, std::uint16_t top, std::uint16_t bottom);
// The attribute change from prev to next, hyperlink first.
void write_attrs_diff(std::string& out, const LinkTable& links, const Attrs& next, const Attrs& prev);
void write_mouse_mode_diff(std::string& out, MouseProtocolMode mode, MouseProtocolMode prev);
void write_mouse_encoding_diff(std::string& out, MouseProtocolEncoding enc, MouseProtocolEncoding prev);
void append_decimal(std::string& out, unsigned v);
// One colour as SGR parameters ("39", "31", "38;5;n", "48;2;r;g;b", ...).
void write_colour_param(std::string& out, const Color& c, bool fg);

}  // namespace brisel::term
