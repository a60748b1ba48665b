#include <gtest/gtest.h>

#include "runner/session/osc.hpp"

using namespace brisel::runner::session;

namespace {
std::vector<OscRecord> scan_all(std::initializer_list<std::string_view> chunks) {
  OscScanner s;
  std::vector<OscRecord> out;
  for (auto c : chunks) s.scan(c, out);
  return out;
}

std::optional<OscRecord> classify(std::uint32_t number, std::string text, bool capture = true) {
  OscScanner r;
  r.number = number;
  r.capture = capture;
  r.buffer = std::move(text);
  auto out = classify_osc(r);
  EXPECT_TRUE(r.buffer.empty());
  EXPECT_EQ(r.number, 0u);
  EXPECT_FALSE(r.capture);
  return out;
}
}  // namespace

TEST(OscScanner, FindsTitlesBellsAndSplitSequences) {
  struct Case {
    std::vector<std::string_view> chunks;
    std::vector<OscRecord> want;
  };
  const std::vector<Case> cases = {
      {{"\033]0;title\a"}, {osc::Title{"title"}}},
      {{"\033]0;title\033\\"}, {osc::Title{"title"}}},
      {{"\033]1;x\a"}, {}},
      {{"a\ab"}, {osc::Bell{}}},
      {{"\033]12\a"}, {}},                   // BEL before ";" resets
      {{"\033]0;a\ab\a"}, {osc::Title{"a"}, osc::Bell{}}},  // BEL inside ends it, the next is a bell
      {{"\033]0;ab", "cd\a"}, {osc::Title{"abcd"}}},
      {{"\033", "]2;x", "\033", "\\"}, {osc::Title{"x"}}},
      {{"\033]0;a\033x\a"}, {osc::Bell{}}},  // ESC then other resets; the BEL is then in ground
      {{"\033]9;Build finished\a\033]0;t1\a\033]0;t2\a"},
       {osc::Notification{"Build finished", 9}, osc::Title{"t1"}, osc::Title{"t2"}}},
      {{"\033]0;a\x01" "b\a"}, {osc::Title{"ab"}}},  // control bytes inside are ignored
      {{"\033]99999999999;x\a"}, {}},
      {{"x\033\a\033\033\ay\a"}, {osc::Bell{}}},  // a BEL just after an ESC ends that escape, no bell
      {{"\033\033]0;t\a"}, {osc::Title{"t"}}},
      {{"\033[38;5;1mred\033[0m \033[38;5;2mgreen\033[0m\033]0;long\a\033[1mbold\033[0m and more text\a"},
       {osc::Title{"long"}, osc::Bell{}}},
      {{"\033[38;5;1mred\033[0m \033[38;5;2mgreen\033[0m\033", "]0;cut\a"}, {osc::Title{"cut"}}},
  };
  for (auto& c : cases) {
    std::vector<std::string_view> chunks = c.chunks;
    OscScanner s;
    std::vector<OscRecord> got;
    for (auto ch : chunks) s.scan(ch, got);
    EXPECT_EQ(got, c.want) << "case starting " << chunks.front().substr(1);
  }
}

TEST(OscScanner, CapturesAtMost512BytesButStillFinishes) {
  std::string seq = "\033]0;" + std::string(600, 'x') + "\a";
  auto got = scan_all({seq});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<osc::Title>(got[0]).text.size(), 512u);
}

TEST(OscScanner, NumberSaturates) {
  OscScanner s;
  std::vector<OscRecord> out;
  s.scan("\033]99999999999999", out);
  EXPECT_EQ(s.number, 0xFFFFFFFFu);
}

TEST(ClassifyOsc, Table) {
  using N = osc::Notification;
  using C = osc::CodexState;
  struct Case {
    std::uint32_t n;
    std::string text;
    std::optional<OscRecord> want;
  };
  const std::vector<Case> cases = {
      {9, "4;3;50", std::nullopt},
      {9, "Build finished", N{"Build finished", 9}},
      {9, "123", N{"123", 9}},
      {9, "", N{"", 9}},
      {9, ";x", N{";x", 9}},
      {99, "i=1:d=0;Hello", std::nullopt},
      {99, "i=1:p=title;Hello", N{"i=1:p=title;Hello", 99}},
      {99, "p=?", std::nullopt},
      {99, "p=close", std::nullopt},
      {777, "notify;Done;Tests passed", N{"notify;Done;Tests passed", 777}},
      {777, "notify", N{"notify", 777}},
      {777, "notifyX", std::nullopt},
      {777, "notif", std::nullopt},
      {7501, "app=codex:state=working", C{CodexReport::Working, std::nullopt}},
      {7501, "app=codex:state=blocked:kind=permission", C{CodexReport::Blocked, "permission"}},
      {7501, "state=clear", C{CodexReport::Clear, std::nullopt}},
      {7501, "state=done", std::nullopt},
      {7501, "app=claude:state=done", std::nullopt},
      {7501, "app=codex:state=Working", std::nullopt},
      {7501, "app=codex:state=idle:kind=other", C{CodexReport::Idle, std::nullopt}},
      {7501, "app=codex:state=done:state=error", C{CodexReport::Error, std::nullopt}},
      {7501, "app=claude:state=clear", std::nullopt},
      {1, "x", std::nullopt},
      {52, "c;aGk=", std::nullopt},
      {0, "bad \xff byte", osc::Title{"bad \xEF\xBF\xBD byte"}},
  };
  for (auto& c : cases) EXPECT_EQ(classify(c.n, c.text), c.want) << c.n << " " << c.text;
  EXPECT_EQ(classify(0, "t", false), std::nullopt);
}

TEST(TitleState, FromFirstGlyph) {
  EXPECT_EQ(title_state_of("\u280B Working"), TitleState::Working);
  EXPECT_EQ(title_state_of("\u25D1 x"), TitleState::Working);
  EXPECT_EQ(title_state_of("\u2733 Claude"), TitleState::Idle);
  EXPECT_EQ(title_state_of("\u273D"), TitleState::Idle);
  EXPECT_EQ(title_state_of("bash"), TitleState::Unknown);
  EXPECT_EQ(title_state_of(""), TitleState::Unknown);
}

TEST(OscProbe, FindsCompleteSequencesOnly) {
  auto got = probe_osc("x\033]0;hi\a y \033]9;a;b\033\\ \033]2;open");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].osc, "0");
  EXPECT_STREQ(got[0].term, "BEL");
  EXPECT_EQ(got[0].payload, "0;hi");
  EXPECT_EQ(got[1].osc, "9");
  EXPECT_STREQ(got[1].term, "ST");
}
