#include "transport/envelope.hpp"

#include <gtest/gtest.h>

using brisel::transport::Envelope;
using brisel::transport::FrameError;
using brisel::transport::FrameTag;

TEST(FrameError, Texts) {
  EXPECT_EQ(FrameError::empty().to_string(), "empty frame (missing opcode)");
  EXPECT_EQ(FrameError::unknown_opcode(255).to_string(), "unknown opcode: 0xff");
  EXPECT_EQ(FrameError::unknown_opcode(10).to_string(), "unknown opcode: 0xa");
  EXPECT_EQ(FrameError::unknown_opcode(0).to_string(), "unknown opcode: 0x0");
  EXPECT_EQ(FrameError::short_binary(24).to_string(), "binary frame shorter than header (24 < 25 B)");
  EXPECT_EQ(FrameError::json("missing field `id` at line 1 column 14").to_string(),
            "JSON error: missing field `id` at line 1 column 14");
}

TEST(Envelope, Reads) {
  struct Case {
    const char* json;
    std::uint64_t id;
    const char* op;
  } cases[] = {
      {R"({"op":"spawn","id":7,"cwd":"C:\\x"})", 7, "spawn"},
      {" \t\r\n{\"id\":0,\"op\":\"\"}\n ", 0, ""},
      {R"({"id":18446744073709551615,"op":"x"})", 18446744073709551615ull, "x"},
      {R"({"x":{"deep":[1,[2,{"y":null}],"s\"}"]},"id":3,"op":"a\u00e9\ud83d\ude00"})", 3,
       "a\u00e9\U0001F600"},
      {R"({"\u0069d":9,"op":"kill"})", 9, "kill"},
      {R"([5,"restart"])", 5, "restart"},
  };
  for (const auto& c : cases) {
    auto e = Envelope::deserialize(c.json);
    ASSERT_TRUE(e) << c.json << ": " << e.error();
    EXPECT_EQ(e->id, c.id) << c.json;
    EXPECT_EQ(e->op, c.op) << c.json;
  }
}

TEST(Envelope, Refusals) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"op":"spawn"})", "missing field `id` at line 1 column 14"},
      {R"({"id":1})", "missing field `op` at line 1 column 8"},
      {R"({"ID":1,"op":"x"})", "missing field `id` at line 1 column 17"},
      {R"({"id":-1,"op":"x"})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"id":7.0,"op":"x"})", "invalid type: floating point `7.0`, expected u64 at line 1 column 9"},
      {R"({"id":18446744073709551616,"op":"x"})",
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 26"},
      {R"({"id":"7","op":"x"})", "invalid type: string \"7\", expected u64 at line 1 column 9"},
      {R"({"id":7,"op":"a","op":"b"})", "duplicate field `op` at line 1 column 22"},
      {R"({"id":7,"op":null})", "invalid type: null, expected a string at line 1 column 17"},
      {R"({"id":7,"op":"a"} x)", "trailing characters at line 1 column 19"},
      {R"({"id":7,"op":"a",})", "trailing comma at line 1 column 18"},
      {R"([5])", "invalid length 1, expected struct Envelope with 2 elements at line 1 column 3"},
      {R"([5,"a",1])", "invalid length 3, expected 2 elements in sequence at line 1 column 9"},
      {R"("spawn")", "invalid type: string \"spawn\", expected struct Envelope at line 1 column 7"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":7,"op":"a")", "EOF while parsing an object at line 1 column 16"},
      {R"({"id":7,"op":"a\q"})", "invalid escape at line 1 column 17"},
      {"{\"id\":7,\"op\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"id":tru,"op":"a"})", "expected ident at line 1 column 10"},
      {R"({"id":01,"op":"a"})", "expected `,` or `}` at line 1 column 8"},
  };
  for (const auto& c : cases) {
    auto e = Envelope::deserialize(c.json);
    ASSERT_FALSE(e) << c.json;
    EXPECT_EQ(e.error(), c.error) << c.json;
  }
}

TEST(Envelope, DeepNestingIsRefusedNotACrash) {
  std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"id":1,"op":"a"})";
  auto e = Envelope::deserialize(deep);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().rfind("recursion limit exceeded", 0), 0u) << e.error();
  std::string fine = R"({"x":)" + std::string(126, '[') + std::string(126, ']') + R"(,"id":1,"op":"a"})";
  EXPECT_TRUE(Envelope::deserialize(fine));
}

TEST(FrameTag, Reads) {
  struct Case {
    const char* json;
    std::optional<std::string> ev, op;
  } cases[] = {
      {R"({"ev":"status","session_id":"x"})", "status", std::nullopt},
      {R"({})", std::nullopt, std::nullopt},
      {R"({"ev":null})", std::nullopt, std::nullopt},
      {R"({"op":"ok","id":3})", std::nullopt, "ok"},
      {R"(["e","o"])", "e", "o"},
      {R"(["e"])", "e", std::nullopt},
      {R"([])", std::nullopt, std::nullopt},
      {R"([null,"o"])", std::nullopt, "o"},
  };
  for (const auto& c : cases) {
    auto t = FrameTag::deserialize(c.json);
    ASSERT_TRUE(t) << c.json << ": " << t.error();
    EXPECT_EQ(t->ev, c.ev) << c.json;
    EXPECT_EQ(t->op, c.op) << c.json;
  }
}

TEST(FrameTag, Refusals) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"ev":1})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"({"ev":"a","ev":"b"})", "duplicate field `ev` at line 1 column 15"},
      {R"(["a","b","c"])", "invalid length 3, expected 2 elements in sequence at line 1 column 13"},
      {R"(null)", "invalid type: null, expected struct FrameTag at line 1 column 4"},
      {R"({"ev":"a"}})", "trailing characters at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto t = FrameTag::deserialize(c.json);
    ASSERT_FALSE(t) << c.json;
    EXPECT_EQ(t.error(), c.error) << c.json;
  }
}
