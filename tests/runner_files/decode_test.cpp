#include <gtest/gtest.h>

#include "runner/files/decode.hpp"

using namespace brisel::runner::decode;

namespace {
std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int x : bytes) s += static_cast<char>(x);
  return s;
}
const std::string R = "\xEF\xBF\xBD";

std::string tail(std::initializer_list<std::string> chunks, bool mid = false, TextEncoding e = TextEncoding::Utf8) {
  TailDecoder d(e, mid);
  std::string out;
  for (const auto& c : chunks) d.feed(c, out);
  return out;
}
}  // namespace

TEST(Decode, SniffAndWholeFiles) {
  struct Case {
    std::string in;
    Sniffed sniff;
    std::optional<std::string> text;
  } cases[] = {
      {"", {TextEncoding::Utf8, 0}, ""},
      {b({0xEF}), {TextEncoding::Utf8, 0}, R},
      {b({0xEF, 0xBB, 0xBF}), {TextEncoding::Utf8, 3}, ""},
      {b({0xEF, 0xBB}), {TextEncoding::Utf8, 0}, R},
      {b({0xFF, 0xFE}), {TextEncoding::Utf16Le, 2}, ""},
      {b({0xFF, 0xFE, 0x41}), {TextEncoding::Utf16Le, 2}, R},
      {b({0x41, 0, 0x42, 0}), {TextEncoding::Utf16Le, 0}, "AB"},
      {b({0, 0x41, 0, 0x42}), {TextEncoding::Utf16Be, 0}, "AB"},
      {b({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), {TextEncoding::Utf16Be, 2}, "\xF0\x9F\x98\x80"},
      {b({0x41, 0x42, 0, 0x43}), {TextEncoding::Utf8, 0}, std::nullopt},
      {b({0xC3, 0x28}), {TextEncoding::Utf8, 0}, R + "("},
      {b({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}), {TextEncoding::Utf16Le, 2}, R + "A"},
      {b({0xE0, 0x80, 0x41, 0xF4, 0x90, 0x80, 0x80}), {TextEncoding::Utf8, 0}, R + R + "A" + R + R + R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff_encoding(c.in.substr(0, 4)), c.sniff) << testing::PrintToString(c.in);
    EXPECT_EQ(decode_text(c.in), c.text) << testing::PrintToString(c.in);
  }
}

TEST(Decode, TailFiltersEscapesAndSplitsNoCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1B[31mA\x1B[0m", "\x1B[31mA\x1B[0m"},
      {"\x1B]0;A\x07", ""},
      {"\x1B[2J", ""},
      {"\x1B[?25l", ""},
      {"\x1B[3<m", ""},
      {"a\rb\n", "ab\r\n"},
      {"x\x1B(By\tz", "xy\tz"},
      {"\x1BPdata\x1B\\after", "after"},
      {"\xC2\x85x", "x"},
      {"\x1B[" + std::string(70, '1') + "mq", "q"},
  };
  for (const auto& c : cases) EXPECT_EQ(tail({c.in}), c.out) << testing::PrintToString(c.in);
  // A character cut between chunks is written whole with the next one.
  TailDecoder d;
  std::string out;
  EXPECT_FALSE(d.feed("a\xE2\x82", out));
  EXPECT_EQ(out, "a");
  d.feed("\xAC", out);
  EXPECT_EQ(out, "a\xE2\x82\xAC");
  EXPECT_EQ(tail({b({0x41, 0x00, 0x3D}), b({0xD8, 0x00, 0xDE})}, false, TextEncoding::Utf16Le), "A\xF0\x9F\x98\x80");
  // Starting inside a character.
  EXPECT_EQ(tail({b({0x80, 0x80, 0x41})}, true), "A");
  EXPECT_EQ(tail({b({0x80, 0x80, 0x80, 0x80, 0x41})}, true), R + "A");
  EXPECT_EQ(tail({b({0x80}), b({0x80, 0x41})}, true), "A");
  // Binary is sticky and drops the whole chunk.
  TailDecoder bin;
  std::string o;
  EXPECT_TRUE(bin.feed(std::string("ok\0no", 5), o));
  EXPECT_TRUE(bin.feed("more", o));
  EXPECT_EQ(o, "");
}
