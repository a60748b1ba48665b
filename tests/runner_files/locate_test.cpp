#include "runner/files/locate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/testkit.hpp"

using namespace brisel::runner;
using namespace brisel::runner::locate;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using steady = std::chrono::steady_clock;

// A clock that stands still unless a test moves it.
struct StillClock {
  steady::time_point t{};
  std::function<steady::time_point()> fn() {
    return [this] { return t; };
  }
};

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string numbered_lines(int n, std::string_view mark, std::initializer_list<int> marked) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    bool m = std::find(marked.begin(), marked.end(), i) != marked.end();
    out.append("line ").append(std::to_string(i));
    if (m) out.append(" ").append(mark);
    if (i < n) out += "\n";
  }
  return out;
}

struct Fixture {
  brisel::testkit::TempDir tmp;
  StillClock clock;
  LocateResult at(const std::string& bytes, std::string text, std::uint32_t from_end = 0,
                  std::optional<std::uint32_t> near_col = std::nullopt) {
    auto p = tmp.path() / "log.txt";
    write(p, bytes);
    return locate_in_file({p.string(), std::nullopt, std::move(text), from_end, near_col}, clock.fn());
  }
};

}  // namespace

TEST(Locate, MatchesAndColumns) {
  struct Case {
    std::string line;
    std::vector<std::string> following;  // nearest first
    std::string text;
    std::optional<std::uint32_t> near_col;
    std::optional<std::uint32_t> col;
  };
  std::string two(3, 'a');
  two.append("foo").append(34, 'b').append("foo");
  const std::vector<Case> cases = {
      {two, {}, "foo", 35, 41},                    // the occurrence nearer near_col
      {two, {}, "foo", std::nullopt, 4},           // the first one
      {"xx\tfoo", {}, "foo", std::nullopt, 4},     // a tab counts one character
      {"aaaa", {}, "aa", 1, 2},                    // overlapping occurrences are tried
      {"text   ", {}, "text", std::nullopt, 1},    // trailing spaces of the file line do not matter
      {"text", {}, "text  ", std::nullopt, std::nullopt},
      {"say x", {"y and more"}, "x\ny", std::nullopt, 5},
      {"say x", {"z"}, "x\ny", std::nullopt, std::nullopt},
      {"say x", {}, "x\ny", std::nullopt, std::nullopt},  // too few following lines
      {"a x", {"mid  ", "y"}, "x\nmid\ny", std::nullopt, 3},
      {"a x", {"mid!", "y"}, "x\nmid\ny", std::nullopt, std::nullopt},
      {"é foo", {}, "foo", std::nullopt, 3},  // characters, not bytes
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto needles = needle_lines(c.text);
    ASSERT_TRUE(needles) << i;
    std::deque<std::string_view> following(c.following.begin(), c.following.end());
    EXPECT_EQ(match_lines(c.line, following, *needles, c.near_col), c.col) << "case " << i;
  }
  EXPECT_FALSE(needle_lines(" \t\n "));
  EXPECT_EQ(*needle_lines("a\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(expand_tabs("ab\tc\t"), "ab      c       ");
  EXPECT_EQ(strip_styles("\x1b[31mred\x1b[0m\r\n"), "red\n");
}

TEST(Locate, NearestToTheGivenPlaceWins) {
  Fixture f;
  // Lines 10 and 20 of 30 without a final line feed; from_end 12 is nearer line 20.
  EXPECT_EQ(f.at(numbered_lines(30, "hit", {10, 20}), "hit", 12), LocateResult(FileAt{20, 9}));
  // Lines 22 and 26 lie at the same distance from from_end 6 (line 24): the lower wins.
  EXPECT_EQ(f.at(numbered_lines(30, "hit", {22, 26}), "hit", 6), LocateResult(FileAt{26, 9}));
  // A final line feed gives an empty last line at t = 0.
  EXPECT_EQ(f.at("one\ntwo hit\n", "hit", 1), LocateResult(FileAt{2, 5}));
  EXPECT_EQ(f.at("one\ntwo\n", "   \n ", 0), LocateResult(NotFound{}));
  EXPECT_EQ(f.at("one\ntwo\n", "absent", 0), LocateResult(NotFound{}));
  EXPECT_EQ(f.at(std::string("one\0two\n", 8), "two", 0), LocateResult(NotFound{}));  // binary
}

TEST(Locate, BigFilesSearchTheirEndAndCountEveryLine) {
  Fixture f;
  // 20 MiB: the window is the last 8 MiB, the row counts all lines.
  const std::string line(1023, 'x');
  std::string big;
  const int lines = 20 * 1024;
  for (int i = 0; i < lines; ++i) big.append(i == lines - 1 ? std::string("the end is here") : line).push_back('\n');
  EXPECT_EQ(f.at(big, "end is", 1), LocateResult(FileAt{static_cast<std::uint64_t>(lines), 5}));
  // The text only in the first line: outside the window.
  std::string early("needle\n");
  early += big;
  EXPECT_EQ(f.at(early, "needle", 0), LocateResult(NotFound{}));

  // The window starts mid-line: that partial line never matches; starting
  // right after a line feed, it does.
  std::string cut(kWindow, 'z');  // one long line, the window starting inside it
  cut.append(100, 'y').append(" mark");
  cut = cut.substr(cut.size() - kWindow - 50);   // make sure it is cut mid-line
  EXPECT_EQ(f.at(cut, "mark", 0), LocateResult(NotFound{}));
  std::string aligned(99, 'z');
  aligned.append("\nmark ").append(kWindow - 5 - 1, 'w').append("\n");
  // The byte before the window is the line feed above: "mark" starts line 2.
  EXPECT_EQ(aligned.size() - kWindow, 100u);
  EXPECT_EQ(f.at(aligned, "mark", 1), LocateResult(FileAt{2, 1}));
}

TEST(Locate, Utf16WithMark) {
  Fixture f;
  auto utf16le = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
      out += c;
      out += '\0';
    }
    return out;
  };
  std::string body;
  for (int i = 1; i <= 5; ++i) body.append("row ").append(std::to_string(i)).append(i == 4 ? " spot\n" : "\n");
  EXPECT_EQ(f.at("\xFF\xFE" + utf16le(body), "spot", 2), LocateResult(FileAt{4, 7}));
  // 10 MiB: the window start is even and rows still count from the mark.
  std::string big = "\xFF\xFE";
  std::string filler_line(511, 'f');
  filler_line.push_back('\n');
  const std::string filler = utf16le(filler_line);
  const int n = 10 * 1024;
  for (int i = 0; i < n; ++i) big += filler;
  big += utf16le("last spot\n");
  EXPECT_EQ(f.at(big, "spot", 1), LocateResult(FileAt{static_cast<std::uint64_t>(n + 1), 6}));
}

TEST(Locate, RefusedOutsideTheRootsAndTimeLimit) {
  brisel::testkit::TempDir root, other;
  StillClock clock;
  write(other.path() / "x.log", "secret\n");
  auto r = locate_in_file({(other.path() / "x.log").string(), std::vector<std::string>{root.path().string()}, "secret",
                           0, std::nullopt},
                          clock.fn());
  ASSERT_TRUE(std::holds_alternative<browse::RootCheckFailure>(r));
  // Outside the roots reads as refused, whether or not the file is there.
  EXPECT_EQ(std::get<browse::RootCheckFailure>(r), browse::RootCheckFailure::Refused);

  // A search past its time limit finds nothing, even with a match in hand.
  std::vector<std::string_view> lines(3000, "hit");
  auto needles = *needle_lines("hit");
  steady::time_point t0{};
  int calls = 0;
  TimeLimit limit{[&] { return t0 + (++calls > 1 ? 5s : 0s); }, t0};
  EXPECT_FALSE(search_from_end(lines, needles, false, 2000, std::nullopt, limit));
  TimeLimit never{[&] { return t0; }, t0};
  auto hit = search_from_end(lines, needles, false, 2000, std::nullopt, never);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, 999u);
}
