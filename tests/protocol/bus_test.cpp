#include <gtest/gtest.h>

#include "protocol/bus.hpp"
#include "protocol/fill.hpp"

namespace brisel::protocol {
namespace {

template <class T>
std::string back(std::string_view text, wire::ReadCtx ctx = {}) {
  auto r = wire::read_json<T>(text, ctx);
  return r ? wire::to_json(*r) : "error: " + r.error();
}

constexpr wire::ReadCtx kWhole{wire::Order::parsed_whole};

TEST(BusRecords, EveryVariantRoundTrips) {
  testing::expect_round_trips<Req>([](std::string_view t) { return back<Req>(t, kWhole); });
  testing::expect_round_trips<AskWhat>([](std::string_view t) { return back<AskWhat>(t, kWhole); });
  testing::expect_round_trips<BusChangeWhat>([](std::string_view t) { return back<BusChangeWhat>(t); });
  testing::expect_round_trips<BusMessageStatus>([](std::string_view t) { return back<BusMessageStatus>(t); });
  testing::expect_round_trips<BusRuleOrigin>([](std::string_view t) { return back<BusRuleOrigin>(t, kWhole); });
  testing::expect_round_trips<MoveRefusal>([](std::string_view t) { return back<MoveRefusal>(t); });
}

struct Case {
  std::string text;
  std::string want;
};

TEST(BusRecords, ConnectorRequestsReadFromWholeObjects) {
  const Case cases[] = {
      // A repeated member meets no duplicate check: the last value wins.
      {R"({"op":"change","what":{"kind":"plugin_enabled","name":"p","enabled":true},"why":"a","why":"b"})",
       R"({"op":"change","what":{"kind":"plugin_enabled","name":"p","enabled":true},"why":"b"})"},
      {R"({"op":"change","what":{"kind":"new_kind","x":1},"why":""})",
       R"({"op":"change","what":{"kind":"unknown"},"why":""})"},
      {R"({"op":"change"})", "error: missing field `what`"},
      {R"({"op":"change","what":{"kind":"plugin_enabled","name":"p","enabled":true}})", "error: missing field `why`"},
      {R"({"op":"change","what":{"name":"p"},"why":"w"})", "error: missing field `kind`"},
      {R"({"op":"change","what":{"kind":"plugin_enabled","name":"p","enabled":true},"why":5})",
       "error: invalid type: integer `5`, expected a string"},
      // Faults are met in name order.
      {R"({"op":"send","to":5,"text":6})", "error: invalid type: integer `6`, expected a string"},
      {R"({"op":"send","to":"t","text":"x","level":"LOUD"})", R"({"op":"send","to":"t","text":"x","level":"norm"})"},
      {R"({"op":"send","to":"t","text":"x","level":null})", R"({"op":"send","to":"t","text":"x"})"},
      {R"({"op":"ask_open","path":"p","mode":"tail"})", R"({"op":"ask_open","path":"p","mode":"tail","place":"right","why":""})"},
      {R"({"op":"ask_open","path":"p","mode":"tail","place":"sideways"})",
       R"({"op":"ask_open","path":"p","mode":"tail","place":"none","why":""})"},
      {R"({"op":"ask_open","path":"p","mode":"tail","place":1})", "error: invalid type: integer `1`, expected a string"},
      {R"({"op":"retention","keep":"permanent"})", R"({"op":"retention","keep":"permanent"})"},
      {R"({"op":"retention","keep":{"hours":48}})", R"({"op":"retention","keep":{"hours":48}})"},
      {R"({"op":"retention","keep":"hours"})", "error: invalid type: unit variant, expected newtype variant"},
      {R"({"op":"retention","keep":"days"})", "error: unknown variant `days`, expected `hours` or `permanent`"},
      {R"({"op":"retention","keep":{"hours":null}})", "error: invalid type: null, expected u32"},
      {R"({"op":"retention","keep":{"hours":4294967296}})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"retention","keep":{"permanent":1}})", "error: invalid type: integer `1`, expected unit"},
      {R"({"op":"retention","keep":{}})", "error: invalid value: map, expected map with a single key"},
      {R"({"op":"retention","keep":null})", "error: invalid type: null, expected string or map"},
      {R"({"op":"run","why":"w","action":"stop"})", "error: unknown variant `stop`, expected `restart_runner`"},
      {R"(["ask_end"])", R"({"op":"ask_end","why":""})"},
      {R"(["change",{"kind":"browse_roots","roots":[]}])",
       "error: invalid length 1, expected struct variant Req::Change with 2 elements"},
      {R"(["change",{"kind":"browse_roots","roots":[]},"w",3])", "error: invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"propose_rules","why":"w","rules":[["a"]]})",
       "error: invalid length 1, expected struct Proposed with 3 elements"},
      {R"({"op":"propose_rules","why":"w","rules":[["a","b"]]})",
       R"({"op":"propose_rules","rules":[{"from":"a","to":"b"}],"why":"w"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(back<Req>(c.text, kWhole), c.want) << c.text;
  // Read straight from text, the same repeat is refused.
  EXPECT_EQ(back<Req>(R"({"op":"change","what":{"kind":"unknown"},"why":"a","why":"b"})"), "error: duplicate field `why`");
}

TEST(BusRecords, MoveRefusals) {
  const Case cases[] = {
      {R"({"code":"too_large","bytes":5000000000,"limit":4294967296})",
       R"({"code":"too_large","bytes":5000000000,"limit":4294967296})"},
      {R"({"code":"no_such_code"})", R"({"code":"unknown"})"},
      {R"({"x":[1],"code":"move_off","y":{}})", R"({"code":"move_off"})"},
      {R"(["move_off",1])", "error: invalid length 1, expected 0 elements in sequence"},
      {R"([])", "error: missing field `code`"},
      {R"({"detail":"d"})", "error: missing field `code`"},
      {R"({"code":"move_off","code":"move_off"})", "error: duplicate field `code`"},
      {R"({"code":"not_taken_up","detail":"d"})", R"({"code":"not_taken_up","detail":"d","folder":"","transcript":""})"},
      {R"({"code":"not_taken_up","folder":"f","transcript":"t"})", "error: missing field `detail`"},
      {R"({"code":"not_taken_up","detail":"d","transcript":null})", "error: invalid type: null, expected a string"},
      {R"({"code":"not_taken_up","detail":"d","detail":5})", "error: duplicate field `detail`"},
      {R"({"transcript":"t","folder":"f","detail":"d","code":"not_taken_up"})",
       R"({"code":"not_taken_up","detail":"d","folder":"f","transcript":"t"})"},
      {R"(["not_taken_up"])", "error: invalid length 0, expected struct variant MoveRefusal::NotTakenUp with 3 elements"},
      {R"(["not_taken_up","d"])", R"({"code":"not_taken_up","detail":"d","folder":"","transcript":""})"},
      {R"(["not_taken_up","d","f","t","x"])", "error: invalid length 4, expected 3 elements in sequence"},
      {R"(["folder_invalid"])", "error: invalid length 0, expected struct variant MoveRefusal::FolderInvalid with 1 element"},
      {R"(["folder_invalid","a","b"])", "error: invalid length 2, expected 1 element in sequence"},
      {R"({"code":"folder_invalid","detail":"d","folder":"f"})", R"({"code":"folder_invalid","detail":"d"})"},
      {R"({"code":"stone_mailbox","providers":[]})", R"({"code":"stone_mailbox","providers":[]})"},
      {R"({"code":"wrong_state","state":"calling_off"})", R"({"code":"wrong_state","state":"unrecognized"})"},
      {R"({"code":"wrong_state","state":{"done":{}}})", R"({"code":"wrong_state","state":"done"})"},
      {R"({"code":"dirty","changed":1})", "error: missing field `untracked`"},
      {R"(["dirty",1])", "error: invalid length 1, expected struct variant MoveRefusal::Dirty with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(back<MoveRefusal>(c.text), c.want) << c.text;
}

TEST(BusRecords, OtherTaggedRecords) {
  EXPECT_EQ(back<BusMessageStatus>(R"({"kind":"held","x":1})"), R"({"kind":"held"})");
  EXPECT_EQ(back<BusMessageStatus>(R"(["held",1])"), "error: invalid length 1, expected 0 elements in sequence");
  EXPECT_EQ(back<BusMessageStatus>(R"({"kind":"lost"})"),
            "error: unknown variant `lost`, expected one of `delivered`, `queued`, `taken`, `canceled`, `expired`, "
            "`held`, `failed`");
  EXPECT_EQ(back<BusMessageStatus>(R"({"kind":"failed"})"), "error: missing field `reason`");
  EXPECT_EQ(back<BusMessageStatus>(R"({"kind":5})"), R"({"kind":"held"})");
  EXPECT_EQ(back<BusMessageStatus>(R"({"kind":7})"), "error: invalid value: integer `7`, expected variant index 0 <= i < 7");
  EXPECT_EQ(back<BusMessageStatus>(R"(["queued"])"), R"({"kind":"queued"})");
  EXPECT_EQ(back<BusRuleOrigin>(R"({"kind":"machine"})"), "error: unknown variant `machine`, expected `user` or `answered`");
  EXPECT_EQ(back<BusRuleOrigin>(R"(["answered","a"])"), R"({"kind":"answered","ask_id":"a"})");
  EXPECT_EQ(back<AskWhat>(R"({"kind":"message","to":"t","text":"x","level":"hi"})", kWhole),
            R"({"kind":"message","to":"t","text":"x","level":"hi"})");
  EXPECT_EQ(back<AskWhat>(R"(["end_session","67e55044-10b1-426f-9247-bb680e5fe0c8"])", kWhole),
            "error: invalid length 1, expected struct variant AskWhat::EndSession with 2 elements");
  EXPECT_EQ(back<BusChangeWhat>(R"(["browse_roots"])"),
            "error: invalid length 0, expected struct variant BusChangeWhat::BrowseRoots with 2 elements");
  EXPECT_EQ(back<BusChangeWhat>(R"(["browse_roots",["/a"]])"), R"({"kind":"browse_roots","roots":["/a"]})");
  EXPECT_EQ(back<BusChangeWhat>(R"({"kind":"browse_roots","roots":["/a"]})"),
            R"({"kind":"browse_roots","roots":["/a"]})");
  EXPECT_EQ(back<BusChangeWhat>(R"(["whatever",1])"), "error: invalid length 1, expected 0 elements in sequence");
}

}  // namespace
}  // namespace brisel::protocol
