#include <gtest/gtest.h>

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
  void print_ascii(const char* s, std::size_t n) { log.push_back("text " + std::string(s, n)); }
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
  };
  for (const auto& c : cases) EXPECT_EQ(run({c.bytes}), c.want) << c.bytes.substr(1);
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

}  // namespace
}  // namespace brisel::term
