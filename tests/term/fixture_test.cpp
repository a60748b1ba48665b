// Recorded output of real programs on this machine (see
// tests/fixtures/term/record.sh): the screen must show what tmux showed for
// the same byte stream at the same size.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "term_helpers.hpp"

namespace brisel::term {
namespace {

using testing::Term;

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(BRISEL_TERM_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// tmux's capture prints cells drawn in the DEC line-drawing set as the
// ASCII letters that selected them; map the screen's characters back.
std::string as_capture(const std::string& text) {
  static const char* const kGraphics[32] = {
      "\u00a0", "\u25c6", "\u2592", "\u2409", "\u240c", "\u240d", "\u240a", "\u00b0",
      "\u00b1", "\u2424", "\u240b", "\u2518", "\u2510", "\u250c", "\u2514", "\u253c",
      "\u23ba", "\u23bb", "\u2500", "\u23bc", "\u23bd", "\u251c", "\u2524", "\u2534",
      "\u252c", "\u2502", "\u2264", "\u2265", "\u03c0", "\u2260", "\u00a3", "\u00b7"};
  std::string out = text;
  for (int i = 1; i < 32; ++i) {  // 0x5F (no-break space) is left as it is
    std::string g = kGraphics[i];
    for (std::size_t p = out.find(g); p != std::string::npos; p = out.find(g, p + 1))
      out.replace(p, g.size(), std::string(1, static_cast<char>(0x5F + i)));
  }
  return out;
}

struct Recording {
  const char* name;
  std::uint16_t cols, rows;
};

class Recordings : public ::testing::TestWithParam<Recording> {};

TEST_P(Recordings, ScreenTextMatchesTmux) {
  const Recording r = GetParam();
  std::string raw = read_file(std::string(r.name) + ".raw");
  std::string want = read_file(std::string(r.name) + ".txt");
  ASSERT_FALSE(raw.empty());
  Term t(r.rows, r.cols, 1000);
  t.feed(raw);
  std::istringstream lines(want);
  std::string line;
  for (std::uint16_t row = 0; row < r.rows; ++row) {
    if (!std::getline(lines, line)) line.clear();
    EXPECT_EQ(as_capture(trim_right(t.text(row))), trim_right(line)) << r.name << " row " << row;
  }
}

TEST_P(Recordings, FormattedScreenRoundTrips) {
  const Recording r = GetParam();
  std::string raw = read_file(std::string(r.name) + ".raw");
  Term t(r.rows, r.cols, 1000);
  // At many points of the stream, not only at its end.
  for (std::size_t at = 0; at < raw.size(); at += 97) {
    t.feed(std::string_view(raw).substr(at, 97));
    ASSERT_EQ(testing::round_trip_diff(t.screen()), "") << r.name << " after " << at + 97 << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Recordings,
                         ::testing::Values(Recording{"bash_readline", 80, 24}, Recording{"vim_edit", 80, 24},
                                           Recording{"less_scroll", 70, 20}, Recording{"htop_view", 80, 24},
                                           Recording{"xterm_extras", 60, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisel::term
