#include <gtest/gtest.h>

#include "wire/codec.hpp"

namespace brisel::wire::test {

enum class Mode { tail, watch };
enum class Pick { one, two, three };
enum class State { stopped, unrecognized };
enum class Tone { lo, norm };

struct Inner {
  std::string a;
  bool b = false;
};

struct Probe {
  std::uint64_t id = 0;
  Uuid sid;
  std::optional<std::uint32_t> limit;
  std::uint8_t pct = 0;
  std::string text;
  std::vector<std::string> draws;
  Mode mode = Mode::tail;
  Pick pick = Pick::three;
  std::optional<Inner> inner;
  std::int64_t delta = 0;
  std::vector<std::pair<std::string, std::string>> params;
};

struct Unit {};
struct Circle {
  std::uint32_t r = 0;
};
struct Label {
  std::string detail;
  std::string folder;
  State state = State::stopped;
  Tone tone = Tone::norm;
};
using Shape = std::variant<Unit, Circle, Label>;

}  // namespace brisel::wire::test

namespace brisel::wire {
using namespace test;
template <>
struct Declared<Mode> {
  static constexpr std::string_view name = "Mode";
  static constexpr std::array<std::string_view, 2> texts{"tail", "watch"};
};
template <>
struct Declared<Pick> {
  static constexpr std::string_view name = "Pick";
  static constexpr std::array<std::string_view, 3> texts{"one", "two", "three"};
};
template <>
struct Declared<State> {
  static constexpr std::string_view name = "State";
  static constexpr std::array<std::string_view, 2> texts{"stopped", "unrecognized"};
  static constexpr State fallback = State::unrecognized;
};
template <>
struct Declared<Tone> {
  static constexpr std::string_view name = "Tone";
  static constexpr std::array<std::string_view, 2> texts{"lo", "norm"};
  static constexpr Tone fallback = Tone::norm;
  static constexpr bool string_only = true;
};
template <>
struct Declared<Inner> {
  static constexpr std::string_view name = "Inner";
  // Members listed in a std::tuple, as older declarations do, read and write alike.
  static constexpr auto members = std::tuple{field("a", &Inner::a), field("b", &Inner::b, defaulted, skip_false)};
};
template <>
struct Declared<Probe> {
  static constexpr std::string_view name = "Probe";
  static constexpr auto members = Fields{
      field("id", &Probe::id),
      field("sid", &Probe::sid),
      field("limit", &Probe::limit, absent_none),
      field("pct", &Probe::pct),
      field("text", &Probe::text, defaulted, skip_empty),
      field("draws", &Probe::draws, defaulted, skip_empty),
      field("mode", &Probe::mode),
      field("pick", &Probe::pick, defaults_to(Pick::three), skip_default),
      field("inner", &Probe::inner, defaulted, skip_none),
      field("delta", &Probe::delta, defaulted),
      field("params", &Probe::params, defaulted),
  };
};
template <>
struct Declared<Unit> {
  static constexpr std::string_view name = "Unit";
  static constexpr auto members = Fields{};
};
template <>
struct Declared<Circle> {
  static constexpr std::string_view name = "Circle";
  static constexpr auto members = Fields{field("r", &Circle::r)};
};
template <>
struct Declared<Label> {
  static constexpr std::string_view name = "Label";
  static constexpr auto members = Fields{
      field("detail", &Label::detail), field("folder", &Label::folder, defaulted),
      field("state", &Label::state, defaulted), field("tone", &Label::tone, defaults_to(Tone::norm))};
};
template <>
struct Declared<Shape> {
  static constexpr std::string_view name = "Shape";
  static constexpr std::string_view tag = "code";
  static constexpr std::array<std::string_view, 3> tags{"unit", "circle", "label"};
  static constexpr std::size_t fallback = 0;
};
}  // namespace brisel::wire

namespace brisel::wire::test {
namespace {

constexpr const char* kSid = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";

std::string with(const std::string& rest) {
  return std::string(R"({"id":1,"sid":)") + kSid + R"(,"limit":null,"pct":5,"mode":"tail")" + rest + "}";
}

template <class T>
std::string outcome(const std::string& text) {
  auto r = read_json<T>(text);
  return r ? "ok:" + to_json(*r) : r.error();
}

struct Case {
  std::string text;
  std::string want;  // "ok:<written form>" or the error text
};

TEST(WireCodec, MapFormRules) {
  const std::string base_out = std::string("ok:{\"id\":1,\"sid\":") + kSid +
                               ",\"limit\":null,\"pct\":5,\"mode\":\"tail\",\"delta\":0,\"params\":[]}";
  const Case cases[] = {
      {with(""), base_out},
      // Unknown members are dropped whatever they hold; names match exactly.
      {with(R"(,"x":[[{"y":[1e5]}]],"ID":"no","Id":{})"), base_out},
      {with(R"(,"\u0070ct":6)"), "duplicate field `pct`"},
      {with(R"(,"limit":null)"), "duplicate field `limit`"},
      {with(R"(,"id":1)"), "duplicate field `id`"},
      // First fault in text order wins; missing members only after all read.
      {with(R"(,"text":5,"id":2)"), "invalid type: integer `5`, expected a string"},
      {with(R"(,"id":2,"text":5)"), "duplicate field `id`"},
      {R"({"pct":5})", "missing field `id`"},
      {R"({"id":1,"pct":5})", "missing field `sid`"},
      {std::string(R"({"id":1,"sid":)") + kSid + R"(,"pct":5})", "missing field `mode`"},
      // Integer types.
      {with(R"(,"delta":-9223372036854775808)"), ""},
      {with(R"(,"delta":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":7.0})", "invalid type: floating point `7.0`, expected u64"},
      {R"({"id":-0})", "invalid type: floating point `-0.0`, expected u64"},
      {R"({"id":1e2})", "invalid type: floating point `100.0`, expected u64"},
      {R"({"id":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"id":"7"})", "invalid type: string \"7\", expected u64"},
      {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"pct":256})", "invalid value: integer `256`, expected u8"},
      {R"({"pct":-3})", "invalid value: integer `-3`, expected u8"},
      {R"({"pct":true})", "invalid type: boolean `true`, expected u8"},
      // Defaulted members refuse null.
      {with(R"(,"text":null)"), "invalid type: null, expected a string"},
      {with(R"(,"draws":null)"), "invalid type: null, expected a sequence"},
      {with(R"(,"draws":["a",2])"), "invalid type: integer `2`, expected a string"},
      {with(R"(,"params":[["a"]])"), "invalid length 1, expected a tuple of size 2"},
      {with(R"(,"params":[["a","b","c"]])"), "invalid length 3, expected 2 elements in sequence"},
      {with(R"(,"inner":{"b":true})"), "missing field `a`"},
      {with(R"(,"inner":5)"), "invalid type: integer `5`, expected struct Inner"},
      {with(R"(,"inner":["x",true,1])"), "invalid length 3, expected 2 elements in sequence"},
      {with(R"(,"inner":[])"), "invalid length 0, expected struct Inner with 2 elements"},
      // UUIDs.
      {R"({"sid":null})", "invalid type: null, expected a formatted UUID string"},
      {R"({"sid":5})", "invalid type: integer `5`, expected a formatted UUID string"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome<Probe>(c.text);
    if (c.want.empty()) {
      EXPECT_EQ(got.substr(0, 3), "ok:") << c.text << " -> " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
}

TEST(WireCodec, UuidForms) {
  const char* same[] = {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E5504410B1426F9247BB680E5FE0C8",
                        "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"};
  for (const char* s : same) {
    auto u = Uuid::parse(s);
    ASSERT_TRUE(u) << s;
    EXPECT_EQ(u->to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  }
  for (const char* bad : {"", " 67e55044-10b1-426f-9247-bb680e5fe0c8", "67e55044-10b1-426f-9247-bb680e5fe0c",
                          "67e5504410b1-426f-9247-bb680e5fe0c8x", "67e55044-10b1-426f-9247bb680e5fe0c8-",
                          "{67e55044-10b1-426f-9247-bb680e5fe0c8", "g7e5504410b1426f9247bb680e5fe0c8"}) {
    auto u = Uuid::parse(bad);
    EXPECT_FALSE(u) << bad;
    if (!u) {
      EXPECT_FALSE(u.error().empty());
    }
  }
  EXPECT_EQ(outcome<Probe>(R"({"sid":""})").rfind("UUID parsing failed: ", 0), 0u);
}

TEST(WireCodec, UuidFormsFailingLateGiveTheFullReason) {
  // Well-shaped texts that fail only at their last digit, in each form.
  const std::pair<const char*, const char*> cases[] = {
      {"67e55044-10b1-426f-9247-bb680e5fe0cZ",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `Z` at 36"},
      {"67e5504410b1426f9247bb680e5fe0cZ",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `Z` at 32"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0cZ}",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `Z` at 37"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cZ",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `Z` at 45"},
      {"67e55044-10b1-426f-924-7bb680e5fe0c8", "invalid group length in group 3: expected 4, found 3"},
  };
  for (const auto& [text, reason] : cases) {
    auto u = Uuid::parse(text);
    ASSERT_FALSE(u) << text;
    EXPECT_EQ(u.error(), reason) << text;
  }
}

TEST(WireCodec, ArrayFormRules) {
  const std::string sid = kSid;
  const Case cases[] = {
      {"[1," + sid + ",null,5,\"x\"]", "invalid length 6, expected struct Probe with 11 elements"},
      {"[1," + sid + ",null,5,\"\",[],\"watch\"]",
       "ok:{\"id\":1,\"sid\":" + sid + ",\"limit\":null,\"pct\":5,\"mode\":\"watch\",\"delta\":0,\"params\":[]}"},
      // An optional member that is not defaulted needs its element.
      {"[1," + sid + "]", "invalid length 2, expected struct Probe with 11 elements"},
      // A required member after defaulted ones reports its own position.
      {"[1," + sid + ",3,4]", "invalid length 6, expected struct Probe with 11 elements"},
      {"[1," + sid + ",3,4,\"t\",[\"d\"],\"tail\",\"one\",[\"a\"],-2,[[\"k\",\"v\"]],0]",
       "invalid length 12, expected 11 elements in sequence"},
      {"[]", "invalid length 0, expected struct Probe with 11 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Probe>(c.text), c.want) << c.text;
}

TEST(WireCodec, EnumerationsOfTexts) {
  auto mode = [](const std::string& v) { return outcome<Probe>(with(",\"mode\":" + v)); };
  auto pick = [](const std::string& v) { return outcome<Probe>(with(",\"pick\":" + v)); };
  EXPECT_EQ(pick("\"one\"").find("\"pick\":\"one\"") != std::string::npos, true);
  EXPECT_EQ(pick("{\"two\":null}").find("\"pick\":\"two\"") != std::string::npos, true);
  EXPECT_EQ(pick("{\"two\":{}}").find("\"pick\":\"two\"") != std::string::npos, true);
  EXPECT_EQ(pick("\"One\""), "unknown variant `One`, expected one of `one`, `two`, `three`");
  EXPECT_EQ(pick("null"), "invalid type: null, expected string or map");
  EXPECT_EQ(pick("{}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(pick("{\"one\":null,\"two\":null}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(pick("{\"one\":1}"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(pick("{\"later\":1}"), "unknown variant `later`, expected one of `one`, `two`, `three`");
  EXPECT_EQ(mode("\"web\""), "duplicate field `mode`");
  EXPECT_EQ(outcome<Probe>(R"({"mode":"web"})"), "unknown variant `web`, expected `tail` or `watch`");
  // A peer's text reaches log lines through these errors: control characters stay escaped.
  EXPECT_EQ(outcome<Probe>(R"({"mode":"a\nb\u001b[2J"})"),
            "unknown variant `a\\u{a}b\\u{1b}[2J`, expected `tail` or `watch`");
}

TEST(WireCodec, TaggedVariants) {
  const Case cases[] = {
      {R"({"x":1,"code":"unit","y":[]})", R"(ok:{"code":"unit"})"},
      {R"({"code":"elsewhere"})", R"(ok:{"code":"unit"})"},
      {R"(["unit",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"([])", "missing field `code`"},
      {R"({"r":1})", "missing field `code`"},
      {R"({"code":"circle","code":"circle","r":1})", "duplicate field `code`"},
      {R"({"code":"circle"})", "missing field `r`"},
      {R"(["circle"])", "invalid length 0, expected struct variant Shape::Circle with 1 element"},
      {R"(["circle",3])", R"(ok:{"code":"circle","r":3})"},
      {R"({"folder":"f","code":"label","detail":"d","state":"calling_off","tone":"x"})",
       R"(ok:{"code":"label","detail":"d","folder":"f","state":"unrecognized","tone":"norm"})"},
      {R"({"code":"label","detail":"d","tone":{"lo":null}})", "invalid type: map, expected a string"},
      {R"({"code":"label","detail":"d","state":{"stopped":null}})",
       R"(ok:{"code":"label","detail":"d","folder":"","state":"stopped","tone":"norm"})"},
      {R"(["label","d"])", R"(ok:{"code":"label","detail":"d","folder":"","state":"stopped","tone":"norm"})"},
      {R"({"code":5})", "invalid type: integer `5`, expected variant identifier"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Shape>(c.text), c.want) << c.text;
}

TEST(WireCodec, ParsedWholeObjects) {
  // Last repeat wins, and faults are met in name order.
  ReadCtx whole{Order::parsed_whole};
  auto r = read_json<Inner>(R"({"a":"x","a":"y"})", whole);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->a, "y");
  auto bad = read_json<Inner>(R"({"b":"no","a":5})", whole);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: integer `5`, expected a string");
  auto text_order = read_json<Inner>(R"({"b":"no","a":5})");
  EXPECT_EQ(text_order.error(), "invalid type: string \"no\", expected a boolean");
  auto tagged = read_json<Shape>(R"({"code":"circle","r":1,"code":"label","detail":"d"})", whole);
  ASSERT_TRUE(tagged);
  EXPECT_EQ(to_json(*tagged), R"({"code":"label","detail":"d","folder":"","state":"stopped","tone":"norm"})");
}

TEST(WireCodec, WriteRulesAndRoundTrip) {
  Probe p;
  p.id = 18446744073709551615ull;
  p.sid = *Uuid::parse("67E5504410B1426F9247BB680E5FE0C8");
  p.limit = 7;
  p.text = "t\n\"";
  p.draws = {"a", ""};
  p.pick = Pick::one;
  p.inner = Inner{"i", true};
  p.delta = -4;
  p.params = {{"k", "v"}};
  const std::string once = to_json(p);
  EXPECT_EQ(once, std::string("{\"id\":18446744073709551615,\"sid\":") + kSid +
                      R"(,"limit":7,"pct":0,"text":"t\n\"","draws":["a",""],"mode":"tail","pick":"one",)"
                      R"("inner":{"a":"i","b":true},"delta":-4,"params":[["k","v"]]})");
  auto back = read_json<Probe>(once);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(to_json(*back), once);
}

}  // namespace
}  // namespace brisel::wire::test
