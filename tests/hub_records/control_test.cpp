#include <gtest/gtest.h>

#include <string>

#include "hub/records/control_event.hpp"
#include "hub/records/control_hello.hpp"
#include "hub/records/workspace.hpp"
#include "protocol/fill.hpp"

// The tables below name only the fields each case sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace brisel::hub {
namespace {

using protocol::testing::expect_round_trips;

const std::string kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";
wire::Uuid uid() { return *wire::Uuid::parse(kId); }

std::string error_of(std::string_view text) {
  auto r = read_control_hello(text);
  return r ? std::string("(read)") : r.error();
}

TEST(ControlHello, EveryOperationRoundTripsInBothForms) {
  expect_round_trips<ControlHello>([](const std::string& text) {
    auto r = read_control_hello(text);
    return r ? write_control_hello(*r) : "error: " + r.error();
  });
}

TEST(ControlHello, OpWords) {
  EXPECT_TRUE(read_control_hello(R"({"op":"sign_out_everywhere"})"));
  EXPECT_TRUE(read_control_hello(R"(["user_list"])"));
  for (const char* bad : {R"({"op":"bus_state"})", R"({"op":""})", R"({"op":"User_list"})"}) {
    EXPECT_NE(error_of(bad).find("unknown variant `"), std::string::npos) << bad;
  }
  EXPECT_NE(error_of(R"({"op":"hi"})").find("expected one of `hello`, `put_workspace`, "), std::string::npos);
  EXPECT_EQ(error_of(R"({"op":3})"), "invalid type: integer `3`, expected variant identifier");
  EXPECT_EQ(error_of(R"({"name":"x"})"), "missing field `op`");
  EXPECT_EQ(error_of(R"({"op":"user_list","op":"user_list"})"), "duplicate field `op`");
}

struct ReadCase {
  std::string text;
  ControlHello want;
};

TEST(ControlHello, DefaultsAndOptionalMembers) {
  using namespace control_hello;
  const ReadCase cases[] = {
      {R"({"op":"hello"})", Hello{}},
      {R"(["hello"])", Hello{}},
      {R"({"op":"hello","topics":["runners","views"]})", Hello{{ControlTopic::runners, ControlTopic::views}}},
      {R"({"op":"set_hub_name"})", SetHubName{}},
      {R"({"op":"set_hub_exposure","base_version":3})", SetHubExposure{std::nullopt, 3, std::nullopt, std::nullopt}},
      {R"({"op":"set_hub_exposure","base_version":3,"advertise":false})",
       SetHubExposure{std::nullopt, 3, std::nullopt, false}},
      {R"({"op":"set_hub_exposure","base_version":3,"allow_remote_runners":null})",
       SetHubExposure{std::nullopt, 3, std::nullopt, std::nullopt}},
      {R"(["set_hub_exposure",null,3])", SetHubExposure{std::nullopt, 3, std::nullopt, std::nullopt}},
      {R"(["set_hub_exposure",null,3,true])", SetHubExposure{std::nullopt, 3, true, std::nullopt}},
      {(R"({"op":"depot_backup","runner":"local","session_id":")" + kId + "\"}"),
       DepotBackup{"local", uid(), false, protocol::DepotRulesMode::standard, std::nullopt}},
      {(R"({"op":"depot_backup","runner":"r","session_id":")" + kId + R"(","rules":{"ask":null}})"),
       DepotBackup{"r", uid(), false, protocol::DepotRulesMode::ask, std::nullopt}},
      {(R"({"op":"depot_template","runner":"r","session_id":")" + kId + R"(","rules":"ask","tag":"t"})"),
       DepotTemplate{"r", uid()}},
      {(R"({"op":"move_drop_source","move_id":")" + kId + "\"}"), MoveDropSource{uid(), false, {}, false, false}},
      {(R"({"op":"move_drop_source","move_id":")" + kId + R"(","loss_ok":{}})"),
       MoveDropSource{uid(), false, protocol::DropLoss{}, false, false}},
      {R"({"op":"user_add","name":"ann","role":"view_only"})", UserAdd{"ann", UserRole::view_only, std::nullopt}},
      {R"(["user_add","ann","full"])", UserAdd{"ann", UserRole::full, std::nullopt}},
      {R"({"op":"user_set_role","name":"b","role":{"full":null}})", UserSetRole{"b", UserRole::full}},
      {R"({"op":"user_set_password","name":"b","password":""})", UserSetPassword{"b", ""}},
      {R"({"op":"access_allow","req_id":"r1","user":"u","x":[1,{}]})", AccessAllow{"r1", "u"}},
      {R"({"op":"depot_list","after":null})", DepotList{}},
      {R"(["depot_list"])", DepotList{}},
      {(R"(["depot_list",[5,")" + kId + "\"]]"), DepotList{DepotListMark{5, uid()}}},
      {(R"(["move_drop_again",")" + kId + R"(","runner-b","C:\\w"])"), MoveDropAgain{uid(), "runner-b", "C:\\w"}},
      {(R"({"op":"depot_restore","snapshot":")" + kId + R"(","runner":"r","target":"t"})"),
       DepotRestore{uid(), "r", "t", false, std::nullopt}},
      {(R"({"op":"move_session","from":"a","session_id":")" + kId + R"(","to":"b"})"),
       MoveSession{"a", uid(), "b", std::nullopt}},
  };
  for (const auto& c : cases) {
    auto r = read_control_hello(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(ControlHello, RefusedBodies) {
  const std::string mid = R"(","move_id":")" + kId + "\"";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"op":"set_hub_exposure"})", "missing field `base_version`"},
      {R"(["set_hub_exposure"])", "invalid length 1, expected struct variant ControlHello::SetHubExposure with 4 elements"},
      {R"(["set_hub_exposure","h"])",
       "invalid length 1, expected struct variant ControlHello::SetHubExposure with 4 elements"},
      {R"({"op":"depot_backup"})", "missing field `runner`"},
      {R"({"op":"depot_backup","runner":"local"})", "missing field `session_id`"},
      {R"({"op":"depot_backup","runner":"r","session_id":")" + kId + R"(","allow_over":null})",
       "invalid type: null, expected a boolean"},
      {R"({"op":"depot_backup","runner":"r","session_id":")" + kId + R"(","rules":"Ask"})",
       "unknown variant `Ask`, expected `standard` or `ask`"},
      {R"({"op":"depot_backup","runner":"r","session_id":")" + kId + R"(","rules":null})",
       "invalid type: null, expected string or map"},
      {R"({"op":"move_drop_source)" + mid + R"(,"synced_ok":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"move_drop_check)" + mid + mid.substr(1) + "}", "duplicate field `move_id`"},
      {R"({"op":"put_workspace","name":"views","base_version":0,"workspace":{}})",
       "invalid type: map, expected a string"},
      {R"({"op":"put_workspace","name":"views","base_version":-1,"workspace":""})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"op":"put_workspace","name":"views"})", "missing field `base_version`"},
      {R"({"op":"access_allow"})", "missing field `req_id`"},
      {R"({"op":"access_allow","req_id":"r1"})", "missing field `user`"},
      {R"(["user_remove","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["forget_runner"])", "invalid length 0, expected struct variant ControlHello::ForgetRunner with 1 element"},
      {R"({"op":"bus_deny","id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"op":"user_add","name":"a","role":"admin"})", "unknown variant `admin`, expected `full` or `view_only`"},
      {R"({"op":"hello","topics":["Runners"]})",
       "unknown variant `Runners`, expected one of `runners`, `pending`, `views`"},
      {R"(["depot_list",null,2])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"depot_list","after":{"stored_ms":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"depot_list","after":{"stored_ms":1}})", "missing field `id`"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_of(text), want) << text;
  EXPECT_EQ(error_of(R"({"op":"move_drop_check","move_id":"abc"})").rfind("UUID parsing failed: ", 0), 0u);
}

struct Golden {
  const char* what;
  ControlEvent event;
  std::string want;
};

TEST(ControlEvent, Goldens) {
  using namespace control_event;
  RunnerListing bare;
  bare.id = "r1";
  bare.label = "Lab \"A\"";
  bare.provider_id = "p";
  bare.addr = "127.0.0.1:1";
  bare.online = true;
  bare.kind = RunnerKind::dial_in;
  bare.version = "0.14.0";
  RunnerListing full = bare;
  full.connecting = full.depot = true;
  full.name = "lab";
  full.pairing_locked_after = 0;
  DeviceListing dev{"d1", "phone", "ann", DeviceVia::request, 7, "10.0.0.2", std::nullopt, true};
  const Golden cases[] = {
      {"empty snapshot", Snapshot{}, R"({"ev":"snapshot","runners":[],"pending":[]})"},
      {"snapshot with a move and the rest",
       Snapshot{{}, {}, {hub::MoveProgress{uid(), "a", uid(), "b", MovePhase::waiting_for_target, 1, 2, true}},
                BusRunnerStandings{{{"x", 9}}, {{"c", ApprovedSource::config, std::nullopt, true},
                                                {"d", ApprovedSource::app, 5, false}}},
                NameRecord{"hub", "hub", false, true}, "1.7.0"},
       R"({"ev":"snapshot","runners":[],"pending":[],"moves":[{"move_id":")" + kId + R"(","from":"a","session_id":")" +
           kId + R"(","to":"b","phase":"waiting_for_target","done":1,"total":2,"yours":true}],)"
           R"("bus_runners":{"pending":[{"id":"x","expires_at_ms":9}],"approved":[{"id":"c","source":"config",)"
           R"("online":true},{"id":"d","source":"app","at_ms":5,"online":false}]},)"
           R"("hub":{"name":"hub","name_default":"hub","name_custom":false,"renamable":true},"hub_version":"1.7.0"})"},
      {"runner row, bare", RunnerAdded{bare},
       R"({"ev":"runner_added","runner":{"id":"r1","label":"Lab \"A\"","provider_id":"p","addr":"127.0.0.1:1",)"
       R"("online":true,"kind":"dial_in","version":"0.14.0"}})"},
      {"runner row, full", RunnerAdded{full},
       R"({"ev":"runner_added","runner":{"id":"r1","label":"Lab \"A\"","provider_id":"p","addr":"127.0.0.1:1",)"
       R"("online":true,"kind":"dial_in","version":"0.14.0","connecting":true,"depot":true,"name":"lab",)"
       R"("pairing_locked_after":0}})"},
      {"pairing locked at 0", RunnerPairingLocked{"r", 0}, R"({"ev":"runner_pairing_locked","id":"r","after":0})"},
      {"hub name rejected without max", HubNameRejected{"too_long", std::nullopt},
       R"({"ev":"hub_name_rejected","code":"too_long"})"},
      {"exposure stale", HubExposureRejected{exposure_refusal::Stale{4}},
       R"({"ev":"hub_exposure_rejected","reason":{"reason":"stale","current":4}})"},
      {"exposure", HubExposure{std::nullopt, 2, false, true, true, std::nullopt, NoApps::accounts_off},
       R"({"ev":"hub_exposure","version":2,"allow_remote_runners":false,"advertise":true,"persisted":true,)"
       R"("no_apps":"accounts_off"})"},
      {"pending canceled", PendingResolved{"q", PendingOutcome::canceled},
       R"({"ev":"pending_resolved","req_id":"q","outcome":"canceled"})"},
      {"access cancelled", AccessResolved{"q", AccessOutcome::cancelled},
       R"({"ev":"access_resolved","req_id":"q","outcome":"cancelled"})"},
      {"move accepted without warnings", MoveAccepted{"a", uid(), uid(), {}},
       R"({"ev":"move_accepted","from":"a","session_id":")" + kId + R"(","move_id":")" + kId + "\"}"},
      {"move drop refused without refusal", MoveDropRefused{uid(), DropRejection::busy, std::nullopt},
       R"({"ev":"move_drop_refused","move_id":")" + kId + R"(","reason":"busy"})"},
      {"move drop refused for a loss",
       MoveDropRefused{uid(), DropRejection::refused, protocol::DropRefusal{protocol::drop_refusal::Loss{}}},
       R"({"ev":"move_drop_refused","move_id":")" + kId + R"(","reason":"refused","refusal":{"code":"loss","loss":{}}})"},
      {"depot result, changed 0",
       DepotResult{uid(), DepotKind::template_, "r", DepotOutcome::done, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt, {}, 0},
       R"({"ev":"depot_result","depot_id":")" + kId + R"(","kind":"template","runner":"r","outcome":"done","changed":0})"},
      {"depot rejected with a too-large refusal",
       DepotRejected{DepotKind::backup, "r", std::nullopt, DepotReason::refused,
                     protocol::DepotRefusal{protocol::depot_refusal::TooLarge{5, 3, protocol::DepotSizeCap::hub}},
                     DepotSizes{5, 3}},
       R"({"ev":"depot_rejected","kind":"backup","runner":"r","reason":"refused","refusal":{"code":"too_large",)"
       R"("bytes":5,"limit":3,"cap":"hub"},"sizes":{"need":5,"limit":3}})"},
      {"device row of this device", Devices{{dev}},
       R"({"ev":"devices","list":[{"id":"d1","name":"phone","user":"ann","via":"request","created":7,)"
       R"("from":"10.0.0.2","this":true}]})"},
      {"no devices revoked", DevicesRevoked{}, R"({"ev":"devices_revoked","ids":[]})"},
      {"failed login without device", FailedLogins{{{"1.2.3.4", 2, 3, ""}}, 2, 0},
       R"({"ev":"failed_logins","list":[{"from":"1.2.3.4","count":2,"last":3}],"total":2,"dropped":0})"},
      {"workspace", Workspace{"ann", "views", 3, "{\"a\":1}"},
       R"({"ev":"workspace","owner":"ann","name":"views","version":3,"workspace":"{\"a\":1}"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_control_event(c.event), c.want) << c.what;
  const std::string frame = control_event_frame(control_event::UserSaved{"ann"});
  EXPECT_EQ(frame, std::string(1, '\x11') + R"({"ev":"user_saved","name":"ann"})");
}

TEST(ControlEvent, EveryEventRoundTrips) {
  expect_round_trips<ControlEvent>([](const std::string& text) {
    auto r = read_control_event(text);
    return r ? write_control_event(*r) : "error: " + r.error();
  });
}

TEST(DepotRefusal, Reading) {
  auto read = [](std::string_view t) -> std::string {
    auto r = wire::read_json<protocol::DepotRefusal>(t);
    return r ? wire::to_json(*r) : "error: " + r.error();
  };
  const std::pair<std::string, std::string> cases[] = {
      {R"({"code":"too_large","bytes":10,"limit":5})", R"({"code":"too_large","bytes":10,"limit":5,"cap":"unrecognized"})"},
      {R"({"code":"too_large","bytes":10,"limit":5,"cap":"soft"})",
       R"({"code":"too_large","bytes":10,"limit":5,"cap":"unrecognized"})"},
      {R"({"code":"too_large","bytes":10,"limit":5,"cap":{"hub":{}}})",
       R"({"code":"too_large","bytes":10,"limit":5,"cap":"hub"})"},
      {R"({"code":"too_large","bytes":10,"limit":5,"cap":null})", "error: invalid type: null, expected string or map"},
      {R"({"code":"too_large","limit":5})", "error: missing field `bytes`"},
      {R"(["too_large",10])", "error: invalid length 1, expected struct variant DepotRefusal::TooLarge with 3 elements"},
      {R"(["too_large",10,5,"hub",1])", "error: invalid length 4, expected 3 elements in sequence"},
      {R"(["git"])", "error: invalid length 0, expected struct variant DepotRefusal::Git with 1 element"},
      {R"({"code":"move_off","detail":"x"})", R"({"code":"unknown"})"},
      {R"({"code":26,"need":10,"free":3})", R"({"code":"no_space","need":10,"free":3})"},
      {R"({"code":27})", R"({"code":"unknown"})"},
      {R"({"code":1000})", R"({"code":"unknown"})"},
      {R"({"code":"no_space","need":10})", "error: missing field `free`"},
      {R"({"code":"conflict","path":"p","extra":1})", R"({"code":"conflict","path":"p"})"},
      {R"({"code":"busy","path":"p"})", R"({"code":"busy"})"},
      {R"(["busy","p"])", "error: invalid length 1, expected 0 elements in sequence"},
      {R"({"path":"p"})", "error: missing field `code`"},
      {R"("io")", "error: invalid type: string \"io\", expected internally tagged enum DepotRefusal"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(read(text), want) << text;
}

TEST(DepotRefusal, CarriedByTheRunnersReplies) {
  auto refused = protocol::read_reply(R"({"op":"depot_refused","id":3,"refusal":{"code":"no_space","need":9,"free":1}})");
  ASSERT_TRUE(refused) << refused.error();
  const auto& r = std::get<protocol::reply::DepotRefused>(*refused);
  EXPECT_EQ(r.refusal, protocol::DepotRefusal(protocol::depot_refusal::NoSpace{9, 1}));
  EXPECT_EQ(protocol::read_reply(R"({"op":"depot_refused","id":3,"refusal":null})").error(),
            "invalid type: null, expected internally tagged enum DepotRefusal");
  const std::string staged = R"({"op":"depot_staged","id":1,"depot_id":")" + kId +
                             R"(","manifest_len":2,"size":3,"sha256":"h","summary":["n","r","C:/w","c1",17,42]})";
  auto s = protocol::read_reply(staged);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(std::get<protocol::reply::DepotStaged>(*s).summary.size, 42u);
  EXPECT_EQ(protocol::read_reply(R"({"op":"depot_staged","id":1,"depot_id":")" + kId +
                                 R"(","manifest_len":2,"size":3,"sha256":"h","summary":["n","r","C:/w","c1",17]})")
                .error(),
            "invalid length 5, expected struct DepotSummary with 12 elements");
}

TEST(StoredWorkspace, FileForm) {
  EXPECT_EQ(write_stored_workspace({3, "a\"b\n"}), R"({"version":3,"workspace":"a\"b\n"})");
  const std::pair<const char*, std::optional<StoredWorkspace>> cases[] = {
      {R"( {"workspace":"w","x":[1],"version":0} )", StoredWorkspace{0, "w"}},
      {R"([7,"w"])", StoredWorkspace{7, "w"}},
      {R"({"version":"5","workspace":"w"})", std::nullopt},
      {R"({"version":1.5,"workspace":"w"})", std::nullopt},
      {R"({"version":-1,"workspace":"w"})", std::nullopt},
      {R"({"version":1})", std::nullopt},
      {R"({"version":1,"version":2,"workspace":"w"})", std::nullopt},
      {R"({"version":1,"workspace":"w"} x)", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto r = read_stored_workspace(text);
    if (want) {
      ASSERT_TRUE(r) << text << ": " << r.error();
      EXPECT_EQ(*r, *want) << text;
    } else {
      EXPECT_FALSE(r) << text;
    }
  }
}

}  // namespace
}  // namespace brisel::hub

namespace brisel::hub {
namespace {

// The sessions list as the hub reads a runner's reply and writes it on:
// "screen" keeps absent, null and a number apart; "session_type" may be absent.
TEST(SessionInfo, ScreenPassesThroughInItsThreeStates) {
  const std::string head = R"({"op":"sessions","id":1,"sessions":[{"session_id":")" + kId +
                           R"(","cwd":"/w","title":"t","session_name":"n","state":"idle","base_seq":0,"next_seq":1,)"
                           R"("owned":true,"last_prompt":"","agent_uuid":"a","target":"")";
  for (const std::string screen : {"", R"(,"screen":null)", R"(,"screen":4294967295)"}) {
    auto r = protocol::read_reply(head + screen + "}],\"host_keys\":[]}");
    ASSERT_TRUE(r) << screen << ": " << r.error();
    const auto& info = std::get<protocol::reply::Sessions>(*r).sessions.at(0);
    EXPECT_EQ(info.state, protocol::SessionState::unknown);  // a word it does not know
    EXPECT_EQ(info.session_type, "");
    const std::string again = protocol::write_reply(*r);
    EXPECT_NE(again.find(R"("target":"")" + screen + (screen.empty() ? "}" : "")), std::string::npos) << again;
  }
  EXPECT_EQ(protocol::read_reply(head + R"(,"screen":null,"screen":null}]})").error(), "duplicate field `screen`");
  EXPECT_EQ(protocol::read_reply(head + R"(,"screen":5.0}]})").error(), "invalid type: floating point `5.0`, expected u32");
}

// Every listed word reads as its own position; the last is the catch-all a
// word of a newer peer reads as, and it is written back under its own name.
template <class E>
void expect_catch_all(std::string_view written) {
  const auto& texts = wire::Declared<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto r = wire::read_json<E>("\"" + std::string(texts[i]) + "\"");
    ASSERT_TRUE(r) << texts[i] << ": " << r.error();
    EXPECT_EQ(static_cast<std::size_t>(*r), i) << texts[i];
  }
  for (const char* newer : {"\"a_newer_word\"", "\"\"", "\"Unrecognized\""}) {
    auto r = wire::read_json<E>(newer);
    ASSERT_TRUE(r) << wire::Declared<E>::name << " " << newer << ": " << r.error();
    EXPECT_EQ(static_cast<std::size_t>(*r), texts.size() - 1) << wire::Declared<E>::name << " " << newer;
    EXPECT_EQ(wire::to_json(*r), "\"" + std::string(written) + "\"") << wire::Declared<E>::name;
  }
}

TEST(MoveRefusals, TextWordsAndTheirCatchAlls) {
  expect_catch_all<MoveRejection>("unrecognized");
  expect_catch_all<MoveOutcome>("unrecognized");
  expect_catch_all<DropChance>("unrecognized");
  expect_catch_all<DropRejection>("unrecognized");
  expect_catch_all<MovePhase>("unrecognized");
  expect_catch_all<protocol::MoveState>("unrecognized");
  // "unknown" is an ordinary word of the move outcome and of the move state.
  EXPECT_EQ(wire::read_json<MoveOutcome>(R"("unknown")").value(), MoveOutcome::unknown);
  EXPECT_EQ(wire::read_json<protocol::MoveState>(R"("unknown")").value(), protocol::MoveState::unknown);
}

TEST(MoveRefusals, TaggedRecordsAndTheirCatchAlls) {
  auto refusal = [](std::string_view t) -> std::string {
    auto r = wire::read_json<protocol::MoveRefusal>(t);
    return r ? wire::to_json(*r) : "error: " + r.error();
  };
  auto drop = [](std::string_view t) -> std::string {
    auto r = wire::read_json<protocol::DropRefusal>(t);
    return r ? wire::to_json(*r) : "error: " + r.error();
  };
  auto warning = [](std::string_view t) -> std::string {
    auto r = wire::read_json<protocol::MoveWarning>(t);
    return r ? wire::to_json(*r) : "error: " + r.error();
  };
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"code":"git_worktree_locked","detail":"x"})", R"({"code":"unknown"})"},
      {R"({"code":"unknown"})", R"({"code":"unknown"})"},
      {R"({"detail":"x","code":"maintainer"})", R"({"code":"maintainer"})"},
      {R"({"code":"wrong_state","state":"paused"})", R"({"code":"wrong_state","state":"unrecognized"})"},
      {R"({"code":"wrong_state","state":"unknown"})", R"({"code":"wrong_state","state":"unknown"})"},
      {R"(["dirty",3,0])", R"({"code":"dirty","changed":3,"untracked":0})"},
      {R"({"code":"dirty","changed":4294967296,"untracked":0})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"code":"not_taken_up","detail":"d"})", R"({"code":"not_taken_up","detail":"d","folder":"","transcript":""})"},
      {R"(["not_taken_up","d"])", R"({"code":"not_taken_up","detail":"d","folder":"","transcript":""})"},
      {R"(["not_taken_up"])", "error: invalid length 0, expected struct variant MoveRefusal::NotTakenUp with 3 elements"},
      {R"(["git_failed"])", "error: invalid length 0, expected struct variant MoveRefusal::GitFailed with 1 element"},
      {R"(["move_off","x"])", "error: invalid length 1, expected 0 elements in sequence"},
      {R"({"code":"slug_unavailable","code":"x"})", "error: duplicate field `code`"},
      {R"({"slug":"s"})", "error: missing field `code`"},
  };
  for (const auto& [text, want] : refusals) EXPECT_EQ(refusal(text), want) << text;
  const std::pair<std::string, std::string> drops[] = {
      {R"({"code":"quota"})", R"({"code":"unknown"})"},
      {R"({"code":"live"})", "error: missing field `path`"},
      {R"({"code":"gone","path":"p"})", R"({"code":"gone"})"},
      {R"({"code":"loss","loss":{}})", R"({"code":"loss","loss":{}})"},
      {R"({"code":"protected","what":"w","path":"p"})", R"({"code":"protected","what":"w"})"},
  };
  for (const auto& [text, want] : drops) EXPECT_EQ(drop(text), want) << text;
  EXPECT_EQ(warning(R"({"code":"rules_lost"})"), R"({"code":"unknown"})");
  EXPECT_EQ(warning(R"({"code":"folder_not_trusted","folder":"/w"})"), R"({"code":"folder_not_trusted","folder":"/w"})");
}

}  // namespace
}  // namespace brisel::hub
