#include <gtest/gtest.h>

#include <string>

#include "protocol/events.hpp"
#include "protocol/fill.hpp"

namespace brisel::protocol {
namespace {

const std::string kSid = "67e55044-10b1-426f-9247-bb680e5fe0c8";
wire::Uuid sid() { return *wire::Uuid::parse(kSid); }

struct Golden {
  const char* what;
  Event event;
  std::string want;
};

TEST(EventWriter, Goldens) {
  const std::string head = R"({"ev":")";
  const std::string s = R"(","session_id":")" + kSid + "\"";
  const Golden cases[] = {
      {"status, no actor, not starting", event::Status{sid(), SessionState::working, std::nullopt, false},
       head + "status" + s + R"(,"state":"working"})"},
      {"status with actor, starting", event::Status{sid(), SessionState::dead, "bob", true},
       head + "status" + s + R"(,"state":"dead","actor":"bob","starting":true})"},
      {"exit without code or end", event::Exit{sid(), std::nullopt, std::nullopt}, head + "exit" + s + R"(,"code":null})"},
      {"exit with code and end", event::Exit{sid(), -2147483648, LastState::failed},
       head + "exit" + s + R"(,"code":-2147483648,"ended":"failed"})"},
      {"title with escapes", event::Title{sid(), "a\"b\\c\nd\xc3\xa9"}, head + "title" + s + R"(,"title":"a\"b\\c\nd)" "\xc3\xa9\"}"},
      {"presence without views", event::Presence{sid(), {}, {80, 24}},
       head + "presence" + s + R"(,"views":[],"effective_size":{"cols":80,"rows":24}})"},
      {"presence with a view",
       event::Presence{sid(), {{sid(), "tab", ViewKind::cli, ViewAccess::rw, {100, 30}, false}}, {100, 30}},
       head + "presence" + s + R"(,"views":[{"view_id":")" + kSid +
           R"(","label":"tab","kind":"cli","access":"rw","size":{"cols":100,"rows":30},"is_size_owner":false}],)"
           R"("effective_size":{"cols":100,"rows":30}})"},
      {"resize_applied", event::ResizeApplied{sid(), {65535, 1}},
       head + "resize_applied" + s + R"(,"effective_size":{"cols":65535,"rows":1}})"},
      {"cursor_visibility", event::CursorVisibility{sid(), false}, head + "cursor_visibility" + s + R"(,"visible":false})"},
      {"mute", event::Mute{sid(), true}, head + "mute" + s + R"(,"muted":true})"},
      {"unread, no longer waiting", event::Unread{sid(), false, 0, 1700000000000, false},
       head + "unread" + s + R"(,"unread":false,"unread_since":0,"now_ms":1700000000000})"},
      {"unread, quiet", event::Unread{sid(), true, 5, 6, true},
       head + "unread" + s + R"(,"unread":true,"unread_since":5,"now_ms":6,"quiet":true})"},
      {"activity", event::Activity{sid(), -1, 2}, head + "activity" + s + R"(,"last_ts":-1,"now_ms":2})"},
      {"bell", event::Bell{sid()}, head + "bell" + s + "}"},
      {"seq_gap", event::SeqGap{sid(), 5, 9}, head + "seq_gap" + s + R"(,"expected":5,"got":9})"},
      {"file_changed", event::FileChanged{sid(), 3, TextFormat::html, FileState::no_answer, 0},
       head + "file_changed" + s + R"(,"rev":3,"format":"html","state":"no_answer","len":0})"},
      {"context without optional figures", event::Context{sid(), 1, 2, 3, "", "", 4, 0, 0, 5, std::nullopt, "", std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt},
       head + "context" + s +
           R"(,"used_tokens":1,"window_tokens":2,"at":3,"model":"","window_source":"","compact_tokens":4,"cache_at_ms":0,)"
           R"("cache_ttl_s":0,"now_ms":5})"},
      {"context with every figure", event::Context{sid(), 1, 2, 3, "m", "rollout", 4, 6, 300, 5, 80, "user", 1, 2, 3, 4, 0},
       head + "context" + s +
           R"(,"used_tokens":1,"window_tokens":2,"at":3,"model":"m","window_source":"rollout","compact_tokens":4,)"
           R"("cache_at_ms":6,"cache_ttl_s":300,"now_ms":5,"compact_at_percent":80,"compact_at_source":"user","bg_shells":1,)"
           R"("bg_monitors":2,"bg_workflows":3,"agents":4,"forks":0})"},
      {"empty bus snapshot", event::BusState{},
       R"({"ev":"bus_state","state":{"mailboxes":[],"asks":[],"queue_max":0,"ceiling":"hi","provider_ceiling":"norm","programs":[]}})"},
      {"bus_denied carries all six members", event::BusDenied{{7, "a", "b", DenialDirection::outbound, "rule", 0}},
       R"({"ev":"bus_denied","denied":{"at_ms":7,"from":"a","to":"b","direction":"outbound","reason":"rule","count":0}})"},
      {"bus_passed", event::BusPassed{{7, "a", "b"}}, R"({"ev":"bus_passed","passed":{"at_ms":7,"from":"a","to":"b"}})"},
      {"drop finished, nothing left", event::MoveDropFinished{sid(), std::nullopt},
       R"({"ev":"move_drop_finished","move_id":")" + kSid + "\"}"},
      {"drop finished, something left", event::MoveDropFinished{sid(), DropLeft{2, "/w"}},
       R"({"ev":"move_drop_finished","move_id":")" + kSid + R"(","left":{"count":2,"path":"/w"}})"},
      {"drop progress", event::MoveDropProgress{sid()}, R"({"ev":"move_drop_progress","move_id":")" + kSid + "\"}"},
  };
  for (const auto& c : cases) {
    const std::string got = write_event(c.event);
    EXPECT_EQ(got, c.want) << c.what;
    auto back = event_from_json(got);
    ASSERT_TRUE(back.ok()) << c.what << ": " << back.error();
    EXPECT_EQ(write_event(*back), got) << c.what;
  }
  EXPECT_EQ(write_event(event::Bell{sid()}).size(), 65u);
}

TEST(EventWriter, EveryKindRoundTripsFromBothForms) {
  testing::expect_round_trips<Event>([](std::string_view text) {
    auto r = event_from_json(text);
    return r ? write_event(*r) : "error: " + r.error();
  });
}

struct ReadCase {
  std::string text;
  std::string want;  // the event written again, or the reading error
};

TEST(EventReader, ReadingRules) {
  const std::string id = "\"" + kSid + "\"";
  const std::string bell = R"({"ev":"bell","session_id":)" + id + "}";
  const std::string kinds =
      "`status`, `exit`, `title`, `presence`, `resize_applied`, `seq_gap`, `cursor_visibility`, `mute`, `unread`, "
      "`file_changed`, `activity`, `context`, `bell`, `bus_state`, `bus_message`, `bus_denied`, `bus_passed`, "
      "`move_drop_finished`, `move_drop_progress`";
  const std::string ctx_head = R"({"ev":"context","session_id":)" + id +
                               R"(,"used_tokens":1,"window_tokens":2,"at":3,"model":"m","window_source":"",)"
                               R"("compact_tokens":4,"cache_at_ms":0,"cache_ttl_s":0,"now_ms":5)";
  const ReadCase cases[] = {
      {R"({"ev":"bell","extra":[1,{"x":null}],"session_id":)" + id + "}", bell},
      {R"({"session_id":)" + id + R"(,"ev":"bell"})", bell},
      {" \n\t" + bell + "\r\n ", bell},
      {R"(["bell",)" + id + "]", bell},
      {R"({"ev":"bell","ev":"bell","session_id":)" + id + "}", "error: duplicate field `ev`"},
      {R"({"session_id":)" + id + "}", "error: missing field `ev`"},
      {R"({"ev":"Bell","session_id":)" + id + "}", "error: unknown variant `Bell`, expected one of " + kinds},
      {R"("bell")", "error: invalid type: string \"bell\", expected internally tagged enum Event"},
      {R"({"ev":"bell","session_id":)" + id + ",\"session_id\":" + id + "}", "error: duplicate field `session_id`"},
      {R"({"ev":"bell","session_id":"nope"})", "error: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `n` at 1"},
      {R"({"ev":"status","session_id":)" + id + R"(,"state":"napping","actor":null})",
       R"({"ev":"status","session_id":)" + id + R"(,"state":"unknown"})"},
      {R"({"ev":"status","session_id":)" + id + R"(,"state":2})",
       R"({"ev":"status","session_id":)" + id + R"(,"state":"waiting"})"},
      {R"({"ev":"status","session_id":)" + id + R"(,"state":"dead","starting":null})",
       "error: invalid type: null, expected a boolean"},
      {R"({"ev":"file_changed","session_id":)" + id + R"(,"rev":1,"format":"rtf","state":"ok","len":2})",
       "error: unknown variant `rtf`, expected one of `text`, `markdown`, `html`"},
      {R"({"ev":"exit","session_id":)" + id + "}", R"({"ev":"exit","session_id":)" + id + R"(,"code":null})"},
      {R"({"ev":"exit","session_id":)" + id + R"(,"code":null,"ended":null})",
       R"({"ev":"exit","session_id":)" + id + R"(,"code":null})"},
      {R"({"ev":"exit","session_id":)" + id + R"(,"code":2147483648})",
       "error: invalid value: integer `2147483648`, expected i32"},
      {ctx_head + "}", ctx_head + "}"},
      {ctx_head + R"(,"compact_at_percent":300})", "error: invalid value: integer `300`, expected u8"},
      {R"({"ev":"presence","session_id":)" + id + R"(,"effective_size":{"cols":1,"rows":2}})",
       "error: missing field `views`"},
      {R"({"ev":"unread","session_id":)" + id + R"(,"unread":false,"now_ms":1})", "error: missing field `unread_since`"},
      {R"({"ev":"seq_gap","session_id":)" + id + R"(,"expected":-1,"got":2})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"ev":"bus_denied","denied":{"at_ms":1,"from":"a","to":"b","direction":"sideways","reason":"r","count":1}})",
       "error: unknown variant `sideways`, expected one of `internal`, `outbound`, `inbound`"},
      {R"({"ev":"bus_denied","denied":{"at_ms":1,"from":"a","to":"b","direction":"inbound","reason":"r"}})",
       "error: missing field `count`"},
      {bell + bell, "error: trailing characters"},
      {"", "error: EOF while parsing a value"},
      {R"({"ev":"bell")", "error: EOF while parsing a value"},
      {std::string(200, '[') + std::string(200, ']'), "error: recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto r = event_from_json(c.text);
    EXPECT_EQ(r ? write_event(*r) : "error: " + r.error(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace brisel::protocol
