#include <gtest/gtest.h>

#include <random>

#include "term_helpers.hpp"

namespace brisel::term {
namespace {

using testing::Term;

const std::string kStart = "\033[?25h\033[m\033[H\033[J";

TEST(Format, ByteExactStreams) {
  struct Case {
    std::string feed;
    std::string want;
  };
  const Case cases[] = {
      {"", kStart},
      {"\033[6;11H", kStart + "\033[6;11H"},
      {"\033[31mhello\033[m", kStart + "\033[31mhello\033[m"},
      {std::string(80, 'a') + "b", kStart + std::string(80, 'a') + "b"},
      {std::string(80, 'a') + "\033[2;5Hb", kStart + std::string(80, 'a') + "\033[2;5Hb"},
      {std::string(80, 'a') + "xb\r\033[X",
       kStart + std::string(80, 'a') + " \b\033[X\033[Cb\033[2;1H"},
      {"\033[1;4H\033[44m\033[K\033[m", kStart + "\033[3C\033[44m\033[K\033[m"},
      {"\033[1;4H\033[44m\033[5X\033[m", kStart + "\033[3C\033[44m\033[5X\033[m"},
      {"\033[1;4H\033[44m\033[5X\033[m\033[1;9Hx",
       kStart + "\033[3C\033[44m\033[5X\033[5C\033[mx"},
      {"\033]8;id=a;u\033\\ab\033]8;;\033\\c",
       "\033[?25h\033]8;;\033\\\033[m\033[H\033[J\033]8;id=a;u\033\\ab\033]8;;\033\\c"},
      {"\033]8;;x\033\\\033]8;;\033\\", "\033[?25h\033]8;;\033\\\033[m\033[H\033[J"},
      {"\033[?25l", "\033[?25l\033[m\033[H\033[J"},
      {"\033[1;2m\033[38;5;100;48;2;1;2;3;3;4;7mX",
       kStart + "\033[38;5;100;48;2;1;2;3;2;3;4;7mX"},
      {"\033[91;101mX\033[22;23m", kStart + "\033[91;101mX"},
  };
  for (const auto& c : cases) {
    Term t(24, 80);
    t.feed(c.feed);
    EXPECT_EQ(t.formatted(), c.want) << c.feed;
  }
}

TEST(Format, CursorInTheWrapPendingState) {
  Term t(24, 80);
  t.feed("\033[4;1H" + std::string(79, 'y') + "z\033[6;1Htext\033[4;80Hz");
  std::string f = t.formatted();
  EXPECT_EQ(f.substr(f.size() - 12), "text\033[4;80Hz") << f;
  Term u(24, 80);
  u.feed("\033[4;1H" + std::string(79, 'y') + "z");
  std::string g = u.formatted();
  EXPECT_EQ(g.substr(g.size() - 4), "yyyz");
}

TEST(Format, RegionAndOriginMode) {
  Term t(24, 80);
  t.feed("\033[3;11r\033[?6h\033[4;12H");
  std::string f = t.formatted();
  EXPECT_NE(f.find("\033[3;11r"), std::string::npos);
  EXPECT_NE(f.find("\033[?6h\033[4;12H"), std::string::npos) << f;
}

TEST(Format, InputModes) {
  Term t(4, 10);
  std::string out;
  t.screen().write_input_mode_formatted(out);
  EXPECT_EQ(out, "\033>\033[?1l\033[?2004l");
  t.feed("\033=\033[?1h\033[?2004h\033[?1003h\033[?1006h");
  out.clear();
  t.screen().write_input_mode_formatted(out);
  EXPECT_EQ(out, "\033=\033[?1h\033[?2004h\033[?1003h\033[?1006h");
  out.clear();
  write_mouse_mode_diff(out, MouseProtocolMode::None, MouseProtocolMode::ButtonMotion);
  write_mouse_encoding_diff(out, MouseProtocolEncoding::Default, MouseProtocolEncoding::Utf8);
  EXPECT_EQ(out, "\033[?1002l\033[?1005l");
}

TEST(Format, LinuxStateIsRedrawn) {
  Term t(4, 20);
  t.feed("\033[3g\033[1;6H\033H\033[?7l\033[4h\033(0\033)0\016");
  std::string f = t.formatted();
  Term fresh(4, 20);
  fresh.feed(f);
  EXPECT_FALSE(fresh.screen().autowrap());
  EXPECT_TRUE(fresh.screen().insert_mode());
  fresh.feed("\033[1;1H\t");
  EXPECT_EQ(fresh.pos().col, 5);
  fresh.feed("q");
  EXPECT_EQ(fresh.cell(0, 5).contents(), "\xe2\x94\x80");
}

// Random streams built from the sequences the screen acts on.
std::string random_stream(std::mt19937& rng, std::size_t pieces) {
  static const char* const seqs[] = {
      "\r", "\n", "\b", "\t", "\033M", "\0337", "\0338", "\033D", "\033E", "\033H", "\033c",
      "\033[K", "\033[1K", "\033[2K", "\033[J", "\033[1J", "\033[2J", "\033[2@", "\033[3P",
      "\033[2X", "\033[L", "\033[2M", "\033[S", "\033[2T", "\033[A", "\033[3B", "\033[5C",
      "\033[2D", "\033[E", "\033[F", "\033[10G", "\033[3;7H", "\033[5d", "\033[2;6r", "\033[r",
      "\033[?6h", "\033[?6l", "\033[?47h", "\033[?47l", "\033[?1049h", "\033[?1049l", "\033[?25l",
      "\033[?7l", "\033[?7h", "\033[4h", "\033[4l", "\033(0", "\033(B", "\016", "\017", "\033[3b",
      "\033[3g", "\033[2I", "\033[Z", "\033[s", "\033[u", "\033[1;31m", "\033[44m", "\033[m",
      "\033[38;5;200m", "\033[48;2;1;2;3m", "\033[2;3;4;7m", "\033]8;;u1\033\\", "\033]8;id=x;u2\033\\",
      "\033]8;;\033\\", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "e\xcc\x81", "\xcc\x81", "abc", "xyz1234567",
      " ", "\033[3J"};
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(seqs) - 1);
  for (std::size_t i = 0; i < pieces; ++i) out += seqs[pick(rng)];
  return out;
}

TEST(Format, RoundTripOfRandomStreams) {
  std::mt19937 rng(12345);
  const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{5, 12}, {8, 20}, {3, 7}, {24, 80}, {1, 5}};
  for (int round = 0; round < 3000; ++round) {
    auto [rows, cols] = sizes[round % std::size(sizes)];
    Term t(rows, cols, 20);
    std::string s = random_stream(rng, 40);
    t.feed(s);
    std::string why = testing::round_trip_diff(t.screen());
    if (!why.empty()) {
      std::string f;
      t.screen().write_contents_formatted(f, t.screen().link_table());
      ADD_FAILURE() << "round " << round << " " << rows << "x" << cols << ": " << why << "\nstream: "
                    << ::testing::PrintToString(s) << "\nformatted: " << ::testing::PrintToString(f);
      return;
    }
  }
}

}  // namespace
}  // namespace brisel::term
