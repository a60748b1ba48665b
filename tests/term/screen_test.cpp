#include <gtest/gtest.h>

#include "term_helpers.hpp"

namespace brisel::term {
namespace {

using testing::Term;

Attrs pen_after(std::string_view sgr) {
  Term t(4, 10);
  t.feed(sgr);
  return t.screen().pen();
}

TEST(Sgr, ParametersMapOntoThePen) {
  struct Case {
    const char* bytes;
    Color fg, bg;
    std::uint8_t mode;
  };
  const Color none{};
  const Case cases[] = {
      {"\033[1;2m", none, none, kDim},
      {"\033[2;22m", none, none, 0},
      {"\033[1;38;5;300m", none, none, kBold},
      {"\033[38;5;300;1m", none, none, 0},
      {"\033[38;2;10;20m", none, none, 0},
      {"\033[48:5:17m", none, Color::indexed(17), 0},
      {"\033[38:2:1:2:3m", Color::rgb(1, 2, 3), none, 0},
      {"\033[38:2:0:1:2:3m", none, none, 0},
      {"\033[5;9m", none, none, 0},
      {"\033[4:3;1m", none, none, kBold},
      {"\033[31;38:5:256;1m", Color::indexed(1), none, 0},
      {"\033[38;7;1;1m", none, none, 0},
      {"\033[93;104;3;4;7m", Color::indexed(11), Color::indexed(12), kItalic | kUnderline | kInverse},
      {"\033[31;44m\033[39;49m", none, none, 0},
      {"\033[1;31m\033[m", none, none, 0},
      {"\033[38;2;1;2;3;48;5;9m", Color::rgb(1, 2, 3), Color::indexed(9), 0},
  };
  for (const auto& c : cases) {
    Attrs a = pen_after(c.bytes);
    EXPECT_TRUE(a.fg == c.fg && a.bg == c.bg && a.mode == c.mode) << (c.bytes + 1);
  }
}

TEST(Cell, CombiningCharactersAndEquality) {
  Cell c;
  c.set_ascii('e', Attrs{});
  std::string mark = "\xcc\x81";  // U+0301
  for (int i = 0; i < 8; ++i) c.append_combining(mark.data(), 2);  // 1 + 16 = 17 bytes
  c.append_combining("\xf3\xa0\x84\x80", 4);                         // 21 bytes
  EXPECT_EQ(c.byte_count(), 21);
  Cell d;
  d.set_ascii('e', Attrs{});
  for (int i = 0; i < 8; ++i) d.append_combining(mark.data(), 2);
  d.append_combining("a", 1);  // 18 bytes
  d.append_combining(mark.data(), 2);
  EXPECT_EQ(d.byte_count(), 18);

  Cell empty;
  empty.append_combining(mark.data(), 2);
  EXPECT_EQ(empty.contents(), " " + mark);

  Cell x, y;
  x.set_ascii('a', Attrs{Color::indexed(1), {}, 0, 1});
  y.set_ascii('a', Attrs{Color::indexed(1), {}, 0, 2});
  EXPECT_FALSE(x.eq(y));
}

TEST(Width, FollowsTheTables) {
  EXPECT_EQ(char_width(U'a'), 1);
  EXPECT_EQ(char_width(0x7F), -1);
  EXPECT_EQ(char_width(0x9B), -1);
  EXPECT_EQ(char_width(0x4E2D), 2);   // CJK
  EXPECT_EQ(char_width(0x1F600), 2);  // emoji presentation
  EXPECT_EQ(char_width(0x0301), 0);   // combining
  EXPECT_EQ(char_width(0xE9), 1);
}

TEST(Print, WrapAndWideCharacters) {
  Term t(24, 80);
  t.feed(std::string(80, 'a'));
  EXPECT_EQ(t.pos(), (Pos{0, 80}));
  t.feed("a");
  EXPECT_EQ(t.pos(), (Pos{1, 1}));
  EXPECT_TRUE(t.grid().row_list()[0].wrapped());

  Term u(24, 80);
  u.feed(std::string(80, 'a') + "\r\n");
  EXPECT_FALSE(u.grid().row_list()[0].wrapped());

  Term w(24, 80);
  w.feed("\033[1;80H\xe4\xb8\xad");
  EXPECT_FALSE(w.grid().row_list()[0].wrapped());
  EXPECT_TRUE(w.cell(1, 0).is_wide());
  EXPECT_TRUE(w.cell(1, 1).is_wide_continuation());
  EXPECT_FALSE(w.cell(0, 79).has_contents());

  Term v(4, 10);
  v.feed("\xe4\xb8\xad\033[1;2H\033[41ma");
  EXPECT_FALSE(v.cell(0, 0).has_contents());
  EXPECT_TRUE(v.cell(0, 0).bg == Color::indexed(1));
  EXPECT_EQ(v.cell(0, 1).contents(), "a");

  Term l(4, 10);
  l.feed("\xe4\xb8\xad\033[1;1H\033[42ma");
  EXPECT_EQ(l.cell(0, 1).contents(), " ");
  EXPECT_TRUE(l.cell(0, 1).bg == Color::indexed(2));
}

TEST(Print, CombiningMarks) {
  Term t(4, 10);
  t.feed("e\xcc\x81");
  EXPECT_EQ(t.cell(0, 0).contents(), "e\xcc\x81");
  t.feed("\r\n\xcc\x81");
  EXPECT_FALSE(t.cell(1, 0).has_contents());
  Term w(4, 3);
  w.feed("abc\xcc\x81");  // col = cols: joins the last cell
  EXPECT_EQ(w.cell(0, 2).contents(), "c\xcc\x81");
  w.feed("d\r\xcc\x81");  // column 0 of a continuation row
  EXPECT_EQ(w.cell(0, 2).contents(), "c\xcc\x81\xcc\x81");
}

TEST(Execute, ControlsAndScrolling) {
  struct Case {
    const char* setup;
    const char* bytes;
    Pos want;
  };
  const Case cases[] = {
      {"\033[6;11r\033[11;1H", "\n", {10, 0}},
      {"\033[6;11r\033[21;1H", "\n", {21, 0}},
      {"\033[6;11r\033[24;1H", "\n", {23, 0}},
      {"\033[1;76H", "\t", {0, 79}},
      {"\033[1;80H", "\t", {0, 79}},
      {"\033[1;5H", "\b\007\016\017\x85", {0, 3}},
      {"", "abc\r", {0, 0}},
      {"", "\033[4;3H\013\014", {5, 2}},
  };
  for (const auto& c : cases) {
    Term t(24, 80);
    t.feed(c.setup).feed(c.bytes);
    EXPECT_EQ(t.pos(), c.want) << c.setup + 1;
  }
  Term t(24, 80);
  t.feed("\033[6;11r\033[6;1Htop\033[11;1H\n");
  EXPECT_EQ(t.text(4), "");
  EXPECT_EQ(t.text(5), "");  // "top" scrolled out of the region
}

TEST(Esc, SaveRestoreResetAndReverseIndex) {
  Term t(24, 80, 100);
  t.feed("\0337\033[31m\033]8;;u\033\\\0338");
  EXPECT_TRUE(t.screen().pen().fg.is_default());
  EXPECT_NE(t.screen().pen().link, 0);

  Term r(24, 80);
  r.feed("\033[4;11r\033[4;1Hx\033M");
  EXPECT_EQ(r.text(4), "x");
  EXPECT_EQ(r.pos().row, 3);
  r.feed("\033[3;1H\033M");
  EXPECT_EQ(r.pos().row, 1);
  r.feed("\033[1;1H\033M");
  EXPECT_EQ(r.pos().row, 0);
  EXPECT_EQ(r.text(5), "x");

  Term s(24, 80, 1000);
  s.feed(std::string(30, '\n') + "\033]2;title\007");
  ASSERT_EQ(s.grid().scrollback().size(), 7u);
  s.feed("\033c");
  EXPECT_EQ(s.grid().scrollback().size(), 0u);
  EXPECT_EQ(s.grid().scrollback_len(), 1000u);
  EXPECT_EQ(s.grid().rows(), 24);
}

TEST(Grid, ScrollbackLimitRegionsAndTrimming) {
  Term t(24, 80, 1000);
  t.feed("\033[24;1H");
  for (int i = 0; i < 1030; ++i) t.feed(std::to_string(i) + "\r\n");
  const auto& sb = t.grid().scrollback();
  ASSERT_EQ(sb.size(), 1000u);
  std::string first;
  sb.front().unpack().write_contents(first, 0, 80, false);
  // 23 blank rows and the lines 0-6 were the first 30 pushed.
  EXPECT_EQ(first, "7");
  // Oldest first, every line once, by index and in a walk alike.
  std::size_t k = 0;
  for (const PackedRow& row : sb) {
    std::string a, b;
    row.unpack().write_contents(a, 0, 80, false);
    sb[k].unpack().write_contents(b, 0, 80, false);
    ASSERT_EQ(a, std::to_string(7 + k));
    ASSERT_EQ(b, a);
    ++k;
  }
  EXPECT_EQ(k, 1000u);

  Term r(24, 80, 1000);
  r.feed("\033[3;11r\033[11;1H\n\n\n");
  EXPECT_EQ(r.grid().scrollback().size(), 0u);
  r.feed("\033[r\033[24;1H\n");
  EXPECT_EQ(r.grid().scrollback().size(), 1u);

  Term s(2, 80, 10);
  s.feed("0123456789\r\n\n");
  EXPECT_EQ(s.grid().scrollback().back().stored(), 10u);
  Term sp(2, 80, 10);
  sp.feed(std::string(80, ' ') + "\n\n");
  EXPECT_EQ(sp.grid().scrollback().back().stored(), 80u);
  Term bg(2, 80, 10);
  bg.feed("\033[44m\033[K\033[m\n\n");
  EXPECT_EQ(bg.grid().scrollback().back().stored(), 80u);
}

TEST(Grid, ResizeRowsCursorAndRegion) {
  struct Case {
    const char* region;
    std::uint16_t top, bottom;
  };
  const Case cases[] = {{"\033[1;24r", 0, 19}, {"\033[6;23r", 5, 19}, {"\033[22;24r", 0, 19}};
  for (const auto& c : cases) {
    Term t(24, 80);
    t.feed(c.region).feed("\033[23;1Hz\033[1;1Hwrapped-row" + std::string(80, 'x'));
    t.screen().set_size(20, 80);
    EXPECT_EQ(t.grid().scroll_top(), c.top) << c.region + 1;
    EXPECT_EQ(t.grid().scroll_bottom(), c.bottom) << c.region + 1;
    EXPECT_EQ(t.grid().row_list().size(), 20u);
    EXPECT_FALSE(t.grid().row_list()[0].wrapped());
  }
  Term t(24, 80);
  t.feed("\033[23;1H");
  t.screen().set_size(20, 80);
  EXPECT_EQ(t.pos().row, 19);
}

TEST(Grid, RowTextAndLineOperations) {
  Term t(4, 10);
  t.feed("ab\033[1;6Hc");
  EXPECT_EQ(t.text(0), "ab   c");
  std::string s;
  t.grid().row_list()[1].write_contents(s, 0, 10, true);
  EXPECT_EQ(s, "\n");
  t.feed("\r\n\xe4\xb8\xadx");
  EXPECT_EQ(t.text(1), "\xe4\xb8\xadx");

  Term d(4, 10);
  d.feed("a\r\nb\r\nc\r\nd\033[5M");
  EXPECT_EQ(d.text(3), "");
  EXPECT_EQ(d.text(2), "c");

  Term e(4, 10);
  e.feed("0123456789ab");
  EXPECT_TRUE(e.grid().row_list()[0].wrapped());
  e.feed("\r\033[K");
  EXPECT_FALSE(e.grid().row_list()[0].wrapped());
  EXPECT_EQ(e.text(0), "0123456789");
}

TEST(Csi, CursorMovementAndModes) {
  struct Case {
    const char* bytes;
    Pos want;
  };
  const Case cases[] = {
      {"\033[5;1H\033[0A", {3, 0}},
      {"\033[6;11r\033[8;1H\033[10A", {5, 0}},
      {"\033[6;11r\033[4;1H\033[10A", {0, 0}},
      {"\033[6;11r\033[16;1H\033[20A", {0, 0}},
      {"\033[6;11r\033[8;1H\033[10B", {10, 0}},
      {"\033[6;11r\033[13;1H\033[10B", {22, 0}},
      {"\033[6;11r\033[?6h\033[1;1H", {5, 0}},
      {"\033[6;11r\033[?6h\033[30;1H", {10, 0}},
      {"\033[6;11r\033[?6h\033[3d", {2, 0}},
      // DECSTBM homes the cursor: the screen's home, the region's with origin mode on.
      {"\033[5;5r", {0, 0}},
      {"\033[3;9H\033[5;50r", {0, 0}},
      {"\033[?6h\033[3;9H\033[5;50r", {4, 0}},
      {"\033[?6h\033[5;5r", {0, 0}},
      {"\033[3;7f", {2, 6}},  // HVP
      {"\033[1;200H", {0, 79}},
      {"\033[1;40H\033[3G", {0, 2}},
      {"\033[1;10H\033[2I", {0, 24}},
      {"\033[1;30H\033[2Z", {0, 16}},
      {"\033[1;10H\033H\033[1;1H\033[3g\t", {0, 79}},
      {"\033[1;5H\033H\033[1;1H\t", {0, 4}},
      {"\033[1;12H\033[g\033[1;9H\t", {0, 16}},
      {"\033[2;3H\033[s\033[H\033[u", {1, 2}},
      {"\033[2;3H\033D\033E", {3, 0}},
  };
  for (const auto& c : cases) {
    Term t(24, 80);
    t.feed(c.bytes);
    EXPECT_EQ(t.pos(), c.want) << c.bytes + 1;
  }
  Term r(24, 80);
  r.feed("\033[5;50r");
  EXPECT_EQ(r.grid().scroll_top(), 4);
  EXPECT_EQ(r.grid().scroll_bottom(), 23);
}

TEST(Csi, ErasingInsertingDeleting) {
  struct Case {
    const char* bytes;
    const char* row0;
  };
  const Case cases[] = {
      {"abcdef\033[1;3H\033[2@", "ab  cdef"},
      {"abcdef\033[1;3H\033[2P", "abef"},
      {"abcdef\033[1;3H\033[2X", "ab  ef"},
      {"abcdef\033[1;3H\033[K", "ab"},
      {"abcdef\033[1;3H\033[1K", "   def"},
      {"abcdef\033[1;3H\033[2K", ""},
      {"abcdef\033[3J", "abcdef"},
      {"abcdef\033[1;3H\033[4hXY", "abXYcdef"},
      {"abcdef\033[1;3H\033[4h\033[4lXY", "abXYef"},
      {"x\033[3b", "xxxx"},
      {"x\033[1;9Hy\033[5b", "x       yy"},
      {"x\033[1;9H\033[5b", "x"},  // nothing to repeat after a control sequence
      {"\033(0lqk\033(Bq", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90q"},
      {"\033)0a\016q\017q", "a\xe2\x94\x80q"},
      {"\033[?7l0123456789AB", "012345678B"},
      {"\033[?7l\033[?7h0123456789AB", "0123456789"},
  };
  for (const auto& c : cases) {
    Term t(4, 10);
    t.feed(c.bytes);
    EXPECT_EQ(t.text(0), c.row0) << c.bytes;
  }
}

TEST(Csi, AlternateScreenMouseAndCursorStyle) {
  Term t(24, 80, 100);
  t.feed("main\033[31m\033[?1049h\033[44malt");
  EXPECT_TRUE(t.screen().alternate_active());
  EXPECT_EQ(t.text(0), "    alt");  // the cursor stayed where "main" left it
  t.feed("\033[5;9H\033[?1049l");
  EXPECT_EQ(t.text(0), "main");
  EXPECT_EQ(t.pos(), (Pos{0, 4}));
  EXPECT_TRUE(t.screen().pen().fg == Color::indexed(1));
  EXPECT_TRUE(t.screen().pen().bg.is_default());
  t.feed("\033[?1049h");
  EXPECT_EQ(t.text(0), "");
  t.feed("\033[?1049l\033[H\033[?47hdrawn\033[?47l\033[?47h");
  EXPECT_EQ(t.text(0), "drawn");
  t.feed("\033[?47l\033[?1047h\033[?1047l\033[?47h");
  EXPECT_EQ(t.text(0), "");  // 1047 clears the alternate screen when leaving it

  // Switching screens keeps the cursor where it is; 1049 restores the one saved on entry.
  struct Case {
    const char* bytes;
    bool alternate;
    Pos want;
  };
  const Case cases[] = {
      {"\033[3;5H\033[?47h", true, {2, 4}},
      {"\033[3;5H\033[?47h\033[6;2H\033[?47l", false, {5, 1}},
      {"\033[3;5H\033[?1047h\033[6;2H\033[?1047l", false, {5, 1}},
      {"\033[3;5H\033[?1049h", true, {2, 4}},
      {"\033[3;5H\033[?1049h\033[6;2H\033[?1049l", false, {2, 4}},
      {"\033[3;80Hx\033[?1049h", true, {2, 80}},  // a pending wrap moves along
      {"\033[3;5H\033[?1049h\033[6;2H\033[?1049h", true, {5, 1}},
  };
  for (const auto& c : cases) {
    Term a(24, 80);
    a.feed(c.bytes);
    EXPECT_EQ(a.screen().alternate_active(), c.alternate) << c.bytes + 1;
    EXPECT_EQ(a.pos(), c.want) << c.bytes + 1;
  }

  Term m(4, 10);
  m.feed("\033[?1000h\033[?1002h\033[?1000l");
  EXPECT_EQ(m.screen().mouse_mode(), MouseProtocolMode::ButtonMotion);
  m.feed("\033[?1006h\033[?1005l");
  EXPECT_EQ(m.screen().mouse_encoding(), MouseProtocolEncoding::Sgr);
  m.feed("\033[?25l");
  EXPECT_TRUE(m.screen().cursor_hidden());
  m.feed("\033[?25h\033[?1004;2004h");
  EXPECT_FALSE(m.screen().cursor_hidden());
  EXPECT_TRUE(m.perf.focus_reporting);
  EXPECT_TRUE(m.screen().modes() & kModeBracketedPaste);
  m.feed("\033[2 q");
  EXPECT_EQ(m.perf.cursor_style, 2);
  m.feed("\033[9 q");
  EXPECT_EQ(m.perf.cursor_style, 2);
  m.feed("\033[ q");
  EXPECT_FALSE(m.perf.cursor_style.has_value());
}

TEST(Links, NumbersChecksAndReuse) {
  Term t(4, 40);
  t.feed("\033]8;;x\033\\ab\033]8;;\033\\c\033]8;;x\033\\");
  EXPECT_EQ(t.cell(0, 0).link, 1);
  EXPECT_EQ(t.cell(0, 2).link, 0);
  EXPECT_EQ(t.screen().pen().link, 1);
  t.feed("\033]8;id=a;u\033\\");
  std::uint16_t a = t.screen().pen().link;
  t.feed("\033]8;id=b;u\033\\");
  EXPECT_NE(t.screen().pen().link, a);
  t.feed("\033]8;id=a;u\033\\");
  EXPECT_EQ(t.screen().pen().link, a);
  t.feed("\033]8;;a;b\033\\");
  EXPECT_EQ(t.screen().link_table().get(t.screen().pen().link)->uri, "a;b");
  t.feed("\033]8;id=1;\033\\");
  EXPECT_NE(t.screen().pen().link, 0);
  t.feed("\033]8; \t ;\033\\");
  EXPECT_EQ(t.screen().pen().link, 0);

  struct Bad {
    std::string osc;
  };
  const Bad bad[] = {{"\033]8;;" + std::string(2049, 'u') + "\033\\"},
                     {"\033]8;" + std::string(257, 'p') + ";u\033\\"},
                     {"\033]8;;u;1;2;3;4;5;6;7;8;9;10;11;12;13;14\033\\"}};
  for (const auto& b : bad) {
    Term u(4, 10);
    u.feed("\033]8;;first\033\\").feed(b.osc);
    EXPECT_EQ(u.screen().pen().link, 0) << b.osc.size();
  }
  // The parser drops a tab inside an OSC string; the check itself refuses it.
  Term tab(4, 10);
  tab.feed("\033]8;;first\033\\");
  tab.screen().set_link("", "a\tb", true);
  EXPECT_EQ(tab.screen().pen().link, 0);

  Term two(4, 10);
  two.feed("\033]8;x\033\\");
  EXPECT_FALSE(two.screen().links_used());
}

TEST(Links, FullTableSweeps) {
  Term t(24, 80);
  auto open = [&](int i) { t.feed("\033]8;;u" + std::to_string(i) + "\033\\"); };
  // 1,024 links, each on its own cell so all stay in use.
  for (int i = 0; i < 1024; ++i) {
    open(i);
    t.feed("\033[" + std::to_string(i / 80 + 1) + ";" + std::to_string(i % 80 + 1) + "Hx");
  }
  open(5000);
  EXPECT_EQ(t.screen().pen().link, 0);
  EXPECT_EQ(t.screen().link_skip(), 255u);
  for (int i = 0; i < 255; ++i) open(6000 + i);
  EXPECT_EQ(t.screen().link_skip(), 0u);
  // 300 cells lose their links; the next new link sweeps and reuses the lowest.
  t.feed("\033]8;;\033\\\033[1;1H" + std::string(80, 'y') + std::string(80, 'y') + std::string(80, 'y') +
         std::string(60, 'y'));
  open(7000);
  EXPECT_EQ(t.screen().pen().link, 1);
  EXPECT_EQ(t.screen().link_skip(), 0u);
}

}  // namespace
}  // namespace brisel::term
