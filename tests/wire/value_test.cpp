#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "wire/errors.hpp"
#include "wire/value.hpp"
#include "wire/writer.hpp"

namespace brisel::wire {
namespace {

std::string found(std::string_view text) {
  Document doc;
  auto r = parse(text, doc);
  if (!r) return "unparsed: " + r.error();
  return describe(doc.root());
}

TEST(WireValue, NumbersKeepTheKindTheyWereWrittenAs) {
  struct Case {
    const char* text;
    const char* described;
  };
  const Case cases[] = {
      {"0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"-1", "integer `-1`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e18`"},
      {"-0", "floating point `-0.0`"},
      {"7.0", "floating point `7.0`"},
      {"2.5", "floating point `2.5`"},
      {"1e20", "floating point `1e20`"},
      {"1e3", "floating point `1000.0`"},
      {"0.00001", "floating point `1e-5`"},
      {"true", "boolean `true`"},
      {"null", "null"},
      {"[1]", "sequence"},
      {"{}", "map"},
      {R"("a\"b\\c\n\u0001\u0000")", R"(string "a\"b\\c\n\u{1}\u{0}")"},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.described) << c.text;
}

TEST(WireValue, MapsKeepTextOrderAndRepeats) {
  Document doc;
  ASSERT_TRUE(parse(R"({"b":1,"a":{"x":[1,2]},"b":null,"\u0061":true})", doc));
  std::string seen;
  for (auto it = doc.root().map_begin(); !it.done(); it.advance()) seen += std::string(it.name()) + ",";
  EXPECT_EQ(seen, "b,a,b,a,");

  auto sorted = sorted_members(doc.root());
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].first, "a");
  EXPECT_EQ(sorted[0].second.kind(), Kind::boolean);  // the last "a" wins
  EXPECT_EQ(sorted[1].first, "b");
  EXPECT_EQ(sorted[1].second.kind(), Kind::null);
}

TEST(WireValue, BadTextsDoNotParse) {
  Document doc;
  const std::string deep_ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  const std::string too_deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  EXPECT_TRUE(parse(deep_ok, doc));
  EXPECT_FALSE(parse(too_deep, doc));
  EXPECT_FALSE(parse(std::string(100000, '['), doc));
  EXPECT_FALSE(parse("\"\xff\"", doc));
  EXPECT_FALSE(parse("{} x", doc));
  EXPECT_TRUE(parse(" {} \r\n\t", doc));
  EXPECT_FALSE(parse("", doc));
  EXPECT_FALSE(parse("   ", doc));
  EXPECT_FALSE(parse("[1,]", doc));
  EXPECT_FALSE(parse("1e400", doc));
}

TEST(WireWriter, EscapesAndNumberForms) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("t");
  w.string("a\"b\\c/\b\f\n\r\t\x1b\x7f\xc3\xa9");
  w.key("n");
  w.begin_list();
  w.uinteger(18446744073709551615ull);
  w.sinteger(-5);
  w.floating(2.5);
  w.floating(7.0);
  w.floating(1e20);
  w.floating(-0.0);
  w.boolean(false);
  w.null();
  w.end_list();
  w.key("e");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(out,
            "{\"t\":\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u001b\x7f\xc3\xa9\","
            "\"n\":[18446744073709551615,-5,2.5,7.0,1e20,-0.0,false,null],\"e\":{}}");
}

TEST(WireWriter, FloatsReadBackExactly) {
  for (double d : {0.1, 1.0 / 3, 123456789.125, 1e-300, 5e-324, 1.7976931348623157e308, 1e16, 9999999999999998.0}) {
    std::string text = format_float(d);
    Document doc;
    ASSERT_TRUE(parse(text, doc)) << text;
    EXPECT_EQ(doc.root().as_float(), d) << text;
  }
}

TEST(WireValue, DocumentKeepsItsTextsAfterTheSourceIsGone) {
  // Texts without escapes are kept as places in the document's own copy of
  // the source, escaped ones after it; neither may point into the source.
  std::string source = R"({"plain":"abc","esc\u0061ped":"x\ny","long":")" + std::string(300, 'z') + R"("})";
  Document doc;
  ASSERT_TRUE(parse(source, doc));
  std::fill(source.begin(), source.end(), '#');
  source = "{}";
  std::string seen;
  for (auto it = doc.root().map_begin(); !it.done(); it.advance()) {
    seen += std::string(it.name()) + "=" + std::string(it.value().as_string().substr(0, 5)) + ";";
  }
  EXPECT_EQ(seen, "plain=abc;escaped=x\ny;long=zzzzz;");

  // A document moved away from, and one made after another was dropped (and
  // gave its buffers back), both read their own text only.
  Document moved = std::move(doc);
  EXPECT_EQ(moved.root().size(), 3u);
  { Document gone; ASSERT_TRUE(parse(R"(["left over","strings"])", gone)); }
  Document next;
  ASSERT_TRUE(parse(R"(["n"])", next));
  ASSERT_EQ(next.root().size(), 1u);
  EXPECT_EQ(next.root().list_begin().value().as_string(), "n");
  EXPECT_FALSE(parse("[\"cut", next));
  EXPECT_TRUE(next.empty());
}

TEST(WireWriter, LongTextsEscapedNamesAndTextsFromTheOutput) {
  std::string out;
  Writer w(out);
  const std::string long_plain(100, 'p');
  const std::string long_escaped = std::string(100, 'q') + "\"";
  w.begin_object();
  w.key("a\tb");
  w.string(long_plain);
  w.key(long_plain);
  w.string(long_escaped);
  w.key("self");
  w.string(std::string_view(out).substr(2, 5));  // a text that lies in the output itself
  w.key("id");
  w.plain_string("67e55044-10b1-426f-9247-bb680e5fe0c8");
  w.end_object();
  EXPECT_EQ(out, "{\"a\\tb\":\"" + long_plain + "\",\"" + long_plain + "\":\"" + std::string(100, 'q') +
                     R"(\"","self":"a\\tb\"","id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})");
}

}  // namespace
}  // namespace brisel::wire
