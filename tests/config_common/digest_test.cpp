#include "config_common/digest.hpp"

#include <gtest/gtest.h>

namespace brisel::config_common::digest {
namespace {

TEST(Digest, KnownVectors) {
  // SHA-256("abc") and SHA-256("") from the standard's examples.
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("", 8), "e3b0c44298fc1c14");
  EXPECT_EQ(sha256_hex("abc", 6), "ba7816bf8f01");
  EXPECT_EQ(sha256_hex("abc", 99).size(), 64u);
  EXPECT_EQ(hex(std::string("\x00\xff\x0a", 3)), "00ff0a");
}

TEST(Digest, Base64PadsAndKeepsEveryByte) {
  struct Case {
    std::string_view in, out;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\x1b[H", "G1tI"},
               {std::string_view("\x00\xfb\xff", 3), "APv/"}};
  for (auto& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace brisel::config_common::digest
