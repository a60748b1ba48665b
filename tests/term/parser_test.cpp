#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "term/parser.hpp"

namespace brisel::term {
namespace {

// Records every action as text.
struct Recorder {
  std::vector<std::string> log;
  static std::string inter(const Intermediates& i) { return std::string(i.bytes, i.bytes + i.len); }
  static std::string params(const Params& p) {
    std::string s;
    for (std::size_t g = 0; g < p.size(); ++g) {
      if (g) s += ';';
      for (std::size_t k = 0; k < p.group_len(g); ++k) {
        if (k) s += ':';
        s += std::to_string(p.group(g)[k]);
      }
    }
    return s;
  }
  void print(char32_t c) { log.push_back("print " + std::to_string(static_cast<unsigned>(c))); }
  // Adjacent runs are one text: how the bytes came in blocks does not show.
  void print_ascii(const char* s, std::size_t n) {
    if (!log.empty() && log.back().rfind("text ", 0) == 0) log.back().append(s, n);
    else log.push_back("text " + std::string(s, n));
  }
  void execute(std::uint8_t b) { log.push_back("exec " + std::to_string(b)); }
  void esc_dispatch(const Intermediates& i, bool ign, std::uint8_t f) {
    log.push_back("esc " + inter(i) + (ign ? "!" : "") + static_cast<char>(f));
  }
  void csi_dispatch(const Params& p, const Intermediates& i, bool ign, std::uint8_t f) {
    log.push_back("csi " + params(p) + " " + inter(i) + (ign ? "!" : "") + static_cast<char>(f));
  }
  void osc_dispatch(const OscFields& f, bool bell) {
    std::string s = "osc";
    for (std::size_t k = 0; k < f.count; ++k) s += "|" + std::string(f.field[k]);
    log.push_back(s + (bell ? " bel" : ""));
  }
  void hook(const Params& p, const Intermediates& i, bool, std::uint8_t f) {
    log.push_back("hook " + params(p) + " " + inter(i) + static_cast<char>(f));
  }
  void put(std::uint8_t b) { log.push_back(std::string("put ") + static_cast<char>(b)); }
  void unhook() { log.push_back("unhook"); }
};

std::vector<std::string> run(std::initializer_list<std::string_view> blocks) {
  Recorder r;
  Parser<Recorder> p;
  for (auto b : blocks) p.advance(r, b);
  return r.log;
}

// The same bytes one block per byte: whole sequences are never in one block
// then, so every byte takes the state machine's own path.
std::vector<std::string> run_bytewise(std::string_view bytes) {
  Recorder r;
  Parser<Recorder> p;
  for (char c : bytes) p.advance(r, std::string_view(&c, 1));
  return r.log;
}

using V = std::vector<std::string>;

TEST(Parser, ActionsOfCommonSequences) {
  struct Case {
    std::string bytes;
    V want;
  };
  const Case cases[] = {
      {"ab\r\n", {"text ab", "exec 13", "exec 10"}},
      {"\033[1;31m", {"csi 1;31 m"}},
      {"\033[m", {"csi 0 m"}},
      {"\033[38:2:1:2:3m", {"csi 38:2:1:2:3 m"}},
      {"\033[?1049h", {"csi 1049 ?h"}},
      {"\033[2 q", {"csi 2  q"}},
      {"\033[99999A", {"csi 65535 A"}},
      {"\033(0", {"esc (0"}},
      {"\0337", {"esc 7"}},
      {"\033]8;id=1;http://x;y\033\\", {"osc|8|id=1|http://x|y", "esc \\"}},
      {"\033]0;title\007", {"osc|0|title bel"}},
      {"\033P1$qm\033\\", {"hook 1 $q", "put m", "unhook", "esc \\"}},
      {"\033_Gpayload\033\\x", {"esc \\", "text x"}},
      {"\033[1\030A", {"exec 24", "text A"}},  // CAN aborts the sequence
      {"\033[1;2<m", {}},                       // private marker after parameters: ignored
      {"\033[1$%&p", {"csi 1 $%!p"}},           // a third intermediate sets the ignore flag
      {"x\033[38;5;196mred\033[0m y", {"text x", "csi 38;5;196 m", "text red", "csi 0 m", "text  y"}},
      {"\033[<0;12;7M", {"csi 0;12;7 <M"}},
      {"\033[;;m", {"csi 0;0;0 m"}},
      {"\033[:5m", {"csi 0:5 m"}},
      {"\033[1\n2m", {"exec 10", "csi 12 m"}},   // a control inside runs at once
      {"\033[1\x7f;2\x90m", {"csi 1;2 m"}},     // DEL and high bytes inside are dropped
      {"\033[?1;2?h", {}},                      // a second private marker: ignored
      {"\033[", {}},                            // cut at the end of the block
      {"\033[12", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run({c.bytes}), c.want) << c.bytes.substr(1);
    EXPECT_EQ(run_bytewise(c.bytes), c.want) << c.bytes.substr(1);
  }
  // A sequence cut between blocks goes on where it stopped.
  EXPECT_EQ(run({"a\033[3", "8;5;9", "mb"}), (V{"text a", "csi 38;5;9 m", "text b"}));
}

TEST(Parser, Utf8AndC1) {
  EXPECT_EQ(run({"\xc3\xa9"}), (V{"print 233"}));
  EXPECT_EQ(run({"\xe4\xb8", "\xad"}), (V{"print 20013"}));  // split between blocks
  EXPECT_EQ(run({"\x85"}), (V{"exec 133"}));                 // lone C1 byte
  EXPECT_EQ(run({"\xff"}), (V{"print 65533"}));
  EXPECT_EQ(run({"\xc3" "a"}), (V{"print 65533", "text a"}));
  EXPECT_EQ(run({"\xe0\x80"}), (V{"print 65533", "exec 128"}));  // overlong start
  EXPECT_EQ(run({"\xed\xa0\x80"}), (V{"print 65533", "print 65533", "exec 128"}));  // surrogate
  EXPECT_EQ(run({"\xf0\x9f\x98\x80"}), (V{"print 128512"}));
  EXPECT_EQ(run({"\xe4\x1b[m"}), (V{"print 65533", "csi 0 m"}));
}

TEST(Parser, BoundsOnParametersAndOscFields) {
  std::string many = "\033[";
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + ";";
  many += "m";
  auto log = run({many});
  EXPECT_EQ(run_bytewise(many), log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("csi 0;1;2;", 0), 0u);
  EXPECT_NE(log[0].find(";31 !m"), std::string::npos);  // 32 numbers kept, ignore flag set

  std::string osc = "\033]8";
  for (int i = 1; i < 20; ++i) osc += ";" + std::to_string(i);
  osc += "\007";
  log = run({osc});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "osc|8|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15 bel");

  std::string huge = "\033]8;;" + std::string(100000, 'a') + "\007after";
  EXPECT_EQ(run({huge}), (V{"text after"}));  // over-long OSC strings are dropped
}

// The vector scans against a plain search, on random bytes thick with the
// bytes they look for, long enough for the 16-byte steps and their tails.
TEST(ByteScan, AgreesWithAPlainSearch) {
  static constexpr std::string_view kHeads[] = {"\033[?u", "\033[?6", "\033[5n", "\033c", "x"};
  const std::string alphabet = "\033[?u6n5cxJ3 \x90";
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    std::string s(rng() % 70, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    const char* b = s.data();
    const char* e = s.data() + s.size();
    std::size_t want = s.size();
    for (std::size_t i = 0; i < s.size() && want == s.size(); ++i)
      for (std::string_view h : kHeads)
        if (std::string_view(s).substr(i, std::min<std::size_t>(h.size(), 4)) == h.substr(0, 4)) want = i;
    EXPECT_EQ(static_cast<std::size_t>(find_any_head<kHeads>(b, e) - b), want) << s;
    for (std::string_view marker : {"\033[3J", "\033[?6n", "\033[?2026h", "J"}) {
      std::size_t at = std::string_view(s).find(marker);
      EXPECT_EQ(static_cast<std::size_t>(find_marker(b, e, marker) - b), at == std::string_view::npos ? s.size() : at)
          << s << " " << marker.substr(1);
    }
  }
}

}  // namespace
}  // namespace brisel::term
