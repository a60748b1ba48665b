#include <gtest/gtest.h>

#include <string>

#include "protocol/dispatch.hpp"
#include "protocol/request_ops.hpp"
#include "protocol/fill.hpp"
#include "testkit/testkit.hpp"

namespace brisel::protocol {
namespace {

std::string read_back(std::string_view text) {
  auto r = wire::read_json<Request>(text);
  return r ? wire::to_json(*r) : "error: " + r.error();
}

TEST(RequestCodec, EveryOpRoundTripsFromBothForms) {
  testing::expect_round_trips<Request>(read_back);
  // "op" then "id" lead every written request.
  Request r(std::in_place_index<4>);
  EXPECT_EQ(wire::to_json(r), R"({"op":"spawn","id":0,"session_type":""})");
}

TEST(RequestCodec, OpTableMatchesTheVariants) {
  auto ops = request_ops();
  ASSERT_EQ(ops.size(), 103u);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i].op, wire::Declared<Request>::tags[i]);
    EXPECT_EQ(ops[i].variant, wire::tag_table<Request>().entries[i].name);
    EXPECT_EQ(ops[i].hub_order, i >= 79) << ops[i].op;
    EXPECT_EQ(find_request_op(ops[i].op), i);
  }
  EXPECT_FALSE(find_request_op("List"));
}

struct Case {
  std::string text;
  std::string want;  // the request written again, or the reading error
};

const std::string kSid = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(RequestCodec, ReadingRulesOfTheParts) {
  const std::string sid = "\"" + kSid + "\"";
  const Case cases[] = {
      {R"({"id":5,"op":"list"})", R"({"op":"list","id":5})"},
      {R"({"op":"list","id":1,"path":[1,{"id":null}]})", R"({"op":"list","id":1})"},
      {R"({"op":"list","ID":1,"Id":2})", "error: missing field `id`"},
      {R"({"op":"list","id":18446744073709551615})", R"({"op":"list","id":18446744073709551615})"},
      {R"({"op":"list","id":18446744073709551616})",
       "error: invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"op":"list","id":-1})", "error: invalid value: integer `-1`, expected u64"},
      {R"({"op":"list","id":"7"})", "error: invalid type: string \"7\", expected u64"},
      {R"({"op":"list","id":7.0})", "error: invalid type: floating point `7.0`, expected u64"},
      {R"({"op":"list","id":1,"id":1})", "error: duplicate field `id`"},
      {R"({"op":"mute","on":true})", "error: missing field `id`"},
      {R"({"op":"mute","id":1,"session_id":)" + sid + "}", "error: missing field `on`"},
      {R"({"op":"mute","id":1})", "error: missing field `session_id`"},
      {R"({"op":"mute","id":1,"on":true,"on":true,"session_id":)" + sid + "}", "error: duplicate field `on`"},
      {R"({"op":"set_compact_at","id":1,"percent":null,"percent":null})", "error: duplicate field `percent`"},
      {R"({"op":"mute","id":"x","on":1,"on":2})", "error: invalid type: string \"x\", expected u64"},
      {R"({"op":"mute","on":1,"on":2,"id":"x"})", "error: invalid type: integer `1`, expected a boolean"},
      {R"({"op":"mute","on":true,"on":2,"id":"x"})", "error: duplicate field `on`"},
      {R"(["restart",1])", "error: invalid length 1, expected struct variant Request::Restart with 2 elements"},
      {R"(["restart",1,)" + sid + ",3]", "error: invalid length 3, expected 2 elements in sequence"},
      {R"(["mute",1,)" + sid + "]", "error: invalid length 2, expected struct variant Request::Mute with 3 elements"},
      {R"(["mute",1,)" + sid + ",true,false]", "error: invalid length 4, expected 3 elements in sequence"},
      {R"(["get_runner_settings"])",
       "error: invalid length 0, expected struct variant Request::GetRunnerSettings with 1 element"},
      {R"(["list",1,2])", "error: invalid length 2, expected 1 element in sequence"},
      {R"({"op":"quote_insert","id":1,"session_id":)" + sid + R"(,"text":"q"})",
       R"({"op":"quote_insert","id":1,"session_id":)" + sid + R"(,"text":"q","source":""})"},
      {R"(["quote_insert",1,)" + sid + R"(,"q"])",
       R"({"op":"quote_insert","id":1,"session_id":)" + sid + R"(,"text":"q","source":""})"},
      {R"({"op":"quote_insert","id":1,"session_id":)" + sid + R"(,"text":"q","source":null})",
       "error: invalid type: null, expected a string"},
      {R"(["attach",1,)" + sid + R"(,null,"l","cli","rw"])",
       "error: invalid length 6, expected struct variant Request::Attach with 9 elements"},
      {R"(["attach",1,)" + sid + R"(,null,"l","cli","rw",null])",
       R"({"op":"attach","id":1,"session_id":)" + sid + R"(,"label":"l","kind":"cli","access":"rw"})"},
      {R"({"op":"attach","id":1,"session_id":)" + sid + R"(,"label":"l","kind":"tui","access":"rw"})",
       "error: unknown variant `tui`, expected `cli` or `browser`"},
      {R"({"op":"attach","id":1,"session_id":)" + sid + R"(,"label":"l","kind":{"browser":null},"access":"ro"})",
       R"({"op":"attach","id":1,"session_id":)" + sid + R"(,"label":"l","kind":"browser","access":"ro"})"},
      {R"({"op":"kill","id":1,"session_id":"67E5504410B1426F9247BB680E5FE0C8"})",
       R"({"op":"kill","id":1,"session_id":)" + sid + "}"},
      {R"({"op":"kill","id":1,"session_id":"{67e55044-10b1-426f-9247-bb680e5fe0c8}"})",
       R"({"op":"kill","id":1,"session_id":)" + sid + "}"},
      {R"({"op":"kill","id":1,"session_id":"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"})",
       R"({"op":"kill","id":1,"session_id":)" + sid + "}"},
      {R"({"op":"kill","id":1,"session_id":null})", "error: invalid type: null, expected a formatted UUID string"},
      {R"({"op":"kill","id":1,"session_id":5})", "error: invalid type: integer `5`, expected a formatted UUID string"},
      {R"({"op":"open_maintainer","id":1,"task":null})", R"({"op":"open_maintainer","id":1})"},
      {R"(["open_maintainer",5])", R"({"op":"open_maintainer","id":5})"},
      {R"({"op":"open_maintainer","id":1,"task":{"kind":"stone_setup","stone":"s"}})",
       R"({"op":"open_maintainer","id":1,"task":{"kind":"stone_setup","stone":"s"}})"},
      {R"({"op":"bus_gates_set","id":1,"base_version":2,"gates":{"internal":"allow","internal_stone":"ask",)"
       R"("outbound":"deny","inbound":"allow","inbound_stone":{"deny":{}}}})",
       R"({"op":"bus_gates_set","id":1,"base_version":2,"gates":{"internal":"allow","internal_stone":"ask",)"
       R"("outbound":"deny","inbound":"allow","inbound_stone":"deny","stone_internal":"ask",)"
       R"("stone_outbound":"deny","inbound_from_stone":"ask"}})"},
      {R"({"op":"spawn","id":1,"session_type":"bash"})", R"({"op":"spawn","id":1,"session_type":"bash"})"},
      {R"({"op":"resume","id":1,"session_type":"c","prior_session_id":"p"})", "error: missing field `cwd`"},
      {R"({"op":"resume","id":1,"session_type":"c","prior_session_id":"p","cwd":"/","moved_ok":false})",
       R"({"op":"resume","id":1,"session_type":"c","prior_session_id":"p","cwd":"/"})"},
      {R"({"op":"set_compact_at","id":1,"session_id":)" + sid + R"(,"percent":256})",
       "error: invalid value: integer `256`, expected u8"},
      {R"({"op":"set_compact_at","id":1,"session_id":)" + sid + "}",
       R"({"op":"set_compact_at","id":1,"session_id":)" + sid + R"(,"percent":null})"},
      {R"({"op":"spawn_with_params","id":1,"session_type":"s","params":[["name"]]})",
       "error: invalid length 1, expected a tuple of size 2"},
      {R"({"op":"read_file_asset","id":1,"session_id":)" + sid + R"(,"rel":"r"})",
       R"({"op":"read_file_asset","id":1,"session_id":)" + sid + R"(,"rel":"r","from":0})"},
      {R"({"op":"read_file","id":1,"session_id":)" + sid + R"(,"rev":2,"part":{"kind":1,"n":3}})",
       R"({"op":"read_file","id":1,"session_id":)" + sid + R"(,"rev":2,"part":{"kind":"section","n":3,"from":0}})"},
      {R"({"op":"read_file","id":1,"session_id":)" + sid + R"(,"rev":2,"part":{"kind":3}})",
       "error: invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"op":"read_file","id":1,"session_id":)" + sid + R"(,"rev":2,"part":["section"]})",
       "error: invalid length 0, expected struct variant FilePart::Section with 2 elements"},
      {R"({"op":"read_file","id":1,"session_id":)" + sid + R"(,"rev":2,"part":"index"})",
       "error: invalid type: string \"index\", expected internally tagged enum FilePart"},
      {R"({"op":"bus_change_decide","id":1,"change_id":"c","approve":true,"key":""})",
       R"({"op":"bus_change_decide","id":1,"change_id":"c","approve":true})"},
      {R"(["bus_change_decide",1,"c",false])", R"({"op":"bus_change_decide","id":1,"change_id":"c","approve":false})"},
      {R"({"op":"set_plugin_enabled","id":1,"base_version":1,"name":"n","enabled":true,"draws":null})",
       "error: invalid type: null, expected a sequence"},
      {R"({"op":"set_plugin_enabled","id":1,"base_version":1,"name":"n","enabled":true,"draws":[2]})",
       "error: invalid type: integer `2`, expected a string"},
      {R"({"op":"bus_in","id":1,"msg_id":"m","from":"f","from_name":"n","to":"t","text":"x","level":"norm","chain":{}})",
       R"({"op":"bus_in","id":1,"msg_id":"m","from":"f","from_name":"n","to":"t","text":"x"})"},
      {R"({"op":"bus_in","id":1,"msg_id":"m","from":"f","from_name":"n","to":"t","text":"x","level":"URGENT"})",
       R"({"op":"bus_in","id":1,"msg_id":"m","from":"f","from_name":"n","to":"t","text":"x"})"},
      {R"({"op":"bus_system","id":1,"to":"t","template":"x","level":5})",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"op":"bus_ask_decide","id":1,"ask_id":"a","decision":"allow"})",
       "error: unknown variant `allow`, expected one of `deny`, `once`, `always_allow`, `always_deny`, `not_opened`"},
      {R"({"op":"bus_proposal_decide","id":1,"proposal_id":"p"})",
       R"({"op":"bus_proposal_decide","id":1,"proposal_id":"p","open":[]})"},
      {R"({"op":"bus_stone_catalog","id":1,"channel":"stable"})",
       "error: unknown variant `stable`, expected `beta` or `prod`"},
      {R"({"op":"restore_session","id":1,"session_id":)" + sid + R"(,"mode":{"fork":{}}})",
       R"({"op":"restore_session","id":1,"session_id":)" + sid + R"(,"mode":"fork"})"},
      {R"({"op":"restore_session","id":1,"session_id":)" + sid + R"(,"mode":"Fork"})",
       "error: unknown variant `Fork`, expected one of `resume`, `anyway`, `fork`, `dismiss`"},
      {R"({"op":"restore_session","id":1,"session_id":)" + sid + R"(,"mode":{"later":1}})",
       "error: unknown variant `later`, expected one of `resume`, `anyway`, `fork`, `dismiss`"},
      {R"({"op":"restore_session","id":1,"session_id":)" + sid + R"(,"mode":null})",
       "error: invalid type: null, expected string or map"},
      {R"(["restore_session",1,)" + sid + "]", R"({"op":"restore_session","id":1,"session_id":)" + sid + "}"},
      {R"({"op":"depot_backup","id":1,"session_id":)" + sid + R"(,"out":"o","allow_over":null})",
       "error: invalid type: null, expected a boolean"},
      {R"({"op":"depot_backup","id":1,"session_id":)" + sid + R"(,"out":"o","rules":"ask"})",
       R"({"op":"depot_backup","id":1,"session_id":)" + sid + R"(,"out":"o","rules":"ask"})"},
      {R"({"op":"set_runner_name","id":1,"base_version":2})", "error: missing field `name`"},
      {R"({"op":"set_runner_name","id":1,"base_version":2,"name":null})",
       R"({"op":"set_runner_name","id":1,"base_version":2,"name":null})"},
      {R"({"op":"add_program_type","id":1,"base_version":2,"type_id":"t","program":"p","resume_args":[]})",
       R"({"op":"add_program_type","id":1,"base_version":2,"type_id":"t","program":"p","resume_args":[]})"},
      {R"(["move_receive",1,)" + sid + R"(,"c"])",
       "error: invalid length 4, expected struct variant Request::MoveReceive with 13 elements"},
      {R"(["move_receive",1,)" + sid + R"(,"c",null,"r"])",
       "error: invalid length 6, expected struct variant Request::MoveReceive with 13 elements"},
      {R"({"op":"move_receive","id":1,"move_id":)" + sid +
           R"(,"conversation":"c","folder":null,"folder":"f"})",
       "error: duplicate field `folder`"},
      {R"({"op":"move_receive","id":1,"move_id":)" + sid + R"(,"conversation":"c","to_runner":"t"})",
       "error: missing field `from_runner`"},
      {R"({"op":"move_receive","id":1,"move_id":)" + sid +
           R"(,"conversation":"c","from_runner":"f","to_runner":"t","manifest":{"bytes":1}})",
       "error: missing field `sha256`"},
      {R"({"op":"move_commit","id":1,"move_id":)" + sid + R"(,"mailbox":"neu"})",
       R"({"op":"move_commit","id":1,"move_id":)" + sid + R"(,"mailbox":"new"})"},
      {R"({"op":"move_commit","id":1,"move_id":)" + sid + R"(,"mailbox":{"kept":null}})",
       R"({"op":"move_commit","id":1,"move_id":)" + sid + R"(,"mailbox":"kept"})"},
      {R"({"op":"move_commit","id":1,"move_id":)" + sid + R"(,"mailbox":true})",
       "error: invalid type: boolean `true`, expected variant identifier"},
      {R"({"op":"move_drop_source","id":1,"move_id":)" + sid + R"(,"folder":"f","loss_ok":[]})",
       R"({"op":"move_drop_source","id":1,"move_id":)" + sid + R"(,"folder":"f","loss_ok":{}})"},
      {R"({"op":"move_drop_source","id":1,"move_id":)" + sid + R"(,"folder":"f","loss_ok":5})",
       "error: invalid type: integer `5`, expected struct DropLoss"},
      {R"({"op":"bus_join","id":1,"state":["pending"]})",
       "error: invalid length 0, expected struct variant BusJoinState::Pending with 1 element"},
      {R"({"op":"bus_join","id":1,"state":{"state":"denied","x":1}})",
       R"({"op":"bus_join","id":1,"state":{"state":"denied"}})"},
      {R"({"op":"bus_join","id":1,"state":null})", "error: invalid type: null, expected internally tagged enum BusJoinState"},
      {R"({"op":"bus_outcome","id":1,"msg_id":"m","outcome":{"kind":"sent"}})",
       "error: unknown variant `sent`, expected one of `delivered`, `queued`, `asked`, `unknown`, `denied`, `refused`, "
       "`unreachable`"},
      {R"({"op":"bus_directory","id":1,"entries":[["a","n","k"]]})",
       "error: invalid length 3, expected struct BusDirEntry with 8 elements"},
      {R"({"op":"bus_rule_set","id":1,"base_version":1,"rule":[]})",
       "error: invalid length 1, expected struct BusRuleInput with 5 elements"},
      {R"({"op":"bus_rule_set","id":1,"base_version":1,"rule":[null,"a","b","deny"]})",
       R"({"op":"bus_rule_set","id":1,"base_version":1,"rule":{"from":"a","to":"b","action":"deny"}})"},
      {R"({"op":"upsert_session_type","id":1,"base_version":1,"def":["t",null,null,null,null]})",
       "error: invalid length 5, expected struct SessionTypeInput with 6 elements"},
      {R"({"op":"move_check","id":1,"side":{"conversation":"c","side":"target"}})",
       R"({"op":"move_check","id":1,"side":{"side":"target","conversation":"c"}})"},
      {R"({"op":"move_check","id":1,"side":{"side":"target","conversation":"c","mailbox":{"address":"a"}}})",
       R"({"op":"move_check","id":1,"side":{"side":"target","conversation":"c","mailbox":{"address":"a","runner":""}}})"},
      {R"({"op":"List","id":1})",
       "error: unknown variant `List`, expected one of `list`, `list_session_types`, `list_recent`, `list_dirs`, `spawn`, "
       "`open_maintainer`, `spawn_with_params`, `resume`, `fork`, `grab`, `check_dirs`, `browse_dir`, `open_file`, "
       "`read_file`, `read_file_asset`, `file_locate`, `search_dirs`, `make_dir`, `kill`, `resume_session`, "
       "`forget_host_key`, `resume_without_screen`, `restart`, `put_off_restart`, `mute`, `rename_session`, "
       "`set_compact_at`, `quote_insert`, `bus_list`, `bus_program_icon`, `bus_talk`, `bus_cancel`, `bus_remove`, "
       "`bus_ask_decide`, `bus_proposal_decide`, `bus_proposal_seen`, `bus_change_decide`, `bus_run_decide`, "
       "`bus_system`, `bus_rule_set`, `bus_rule_remove`, `bus_gates_set`, `bus_mail_set`, `set_session_mail`, "
       "`bus_provider_remove`, `bus_program_remove`, `bus_program_start`, `bus_stone_fetch`, `bus_stone_catalog`, "
       "`bus_stone_catalog_icon`, `bus_stone_install`, `bus_stone_confirm`, `bus_stone_discard`, "
       "`bus_stone_instance_add`, `bus_stone_instance_remove`, `attach`, `detach`, `claim_size`, `seen`, `redraw`, "
       "`open_picture_source`, `list_restorable`, `restore_sessions`, `restore_session`, `upload_begin`, `upload_end`, "
       "`get_runner_settings`, `browse_system`, `set_browse_roots`, `upsert_session_type`, `remove_session_type`, "
       "`set_session_type_enabled`, `set_plugin_enabled`, `set_claude_code_restart`, `set_runner_name`, "
       "`set_agent_connected`, `add_program_type`, `depot_backup`, `depot_restore`, `depot_stage`, `depot_template`, "
       "`depot_pull`, `depot_receive`, `depot_unpack`, `depot_mailbox`, `depot_done`, `move_check`, `move_stop`, "
       "`move_send`, `move_pull`, `move_receive`, `move_release`, `move_commit`, `move_abort`, `move_query`, "
       "`move_open`, `move_drop_source`, `move_drop_check`, `move_drop_again`, `bus_join`, `bus_in`, `bus_outcome`, "
       "`bus_directory`"},
      {R"({"op":7,"id":1})", "error: invalid type: integer `7`, expected variant identifier"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.want) << c.text;
}

std::string inbound(std::string_view body) {
  auto in = read_inbound(body);
  if (auto* r = std::get_if<Request>(&in)) return "request " + wire::to_json(*r);
  if (auto* a = std::get_if<UnreadableAnswer>(&in)) return "answer " + std::to_string(a->id) + " " + a->message;
  return "ignored";
}

TEST(RequestDispatch, AnswersAndSilences) {
  const Case cases[] = {
      {R"({"op":"list","id":1})", R"(request {"op":"list","id":1})"},
      {R"( ["list",2] )", R"(request {"op":"list","id":2})"},
      {R"({"op":"sessions","id":9})", "answer 9 runner 0.14.0 cannot handle request `sessions`"},
      {R"({"op":"kill","id":3})", "answer 3 runner 0.14.0 cannot handle request `kill`"},
      {R"({"op":"List","id":3})", "answer 3 runner 0.14.0 cannot handle request `List`"},
      {R"({"id":4,"x":{"op":1},"op":"spawn","cwd":5})", "answer 4 runner 0.14.0 cannot handle request `spawn`"},
      {R"({"op":"list"})", "ignored"},
      {R"({"op":"nothing","id":-1})", "ignored"},
      // A repeated op or id is answered when the op is known, as the link does.
      {R"({"op":"list","op":"list","id":1})", "answer 1 runner 0.14.0 cannot handle request `list`"},
      {R"({"op":"list","id":1,"id":2})", "answer 1 runner 0.14.0 cannot handle request `list`"},
      {R"({"op":"nothing","op":"x","id":1})", "ignored"},
      {R"({"op":7,"id":1})", "ignored"},
      {R"({"op":"list","id":1.5})", "ignored"},
      {R"({"op":"list","id":1} x)", "ignored"},
      {"", "ignored"},
      {"  \n", "ignored"},
      {R"("list")", "ignored"},
      {std::string(200, '[') + std::string(200, ']'), "ignored"},
      // Array forms that do not read are answered when they name a known op and an id.
      {R"(["kill",5])", "answer 5 runner 0.14.0 cannot handle request `kill`"},
      {R"(["kill",-5])", "ignored"},
      {R"(["nothing",5])", "ignored"},
      {R"(["kill"])", "ignored"},
  };
  for (const auto& c : cases) EXPECT_EQ(inbound(c.text), c.want) << c.text;
}

TEST(RequestDispatch, ReadingErrorsAreLoggedAtDebugWithTheOp) {
  testkit::LogCapture logs;
  (void)read_inbound(R"({"op":"kill","id":3})");
  EXPECT_EQ(logs.count("DEBUG brisel_runner::ws: request does not read op=\"kill\" error=\"missing field `session_id`\""),
            1u);
  EXPECT_EQ(logs.count("INFO brisel_runner::ws: unsupported control request — replying with an error"), 1u);
}

TEST(RequestDispatch, FrameKinds) {
  auto req = [](std::string_view text) { return *wire::read_json<Request>(text); };
  const auto pull = req(R"({"op":"depot_pull","id":1,"depot_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","chunk":0})");
  const auto list = req(R"({"op":"list","id":1})");
  EXPECT_EQ(frame_refusal(pull, RequestFrame::ordinary, true), "only the hub sends this request");
  EXPECT_EQ(frame_refusal(list, RequestFrame::hub_order, true), "not an order of the hub");
  EXPECT_EQ(frame_refusal(pull, RequestFrame::hub_order, false), "an order of the hub, but not on the leg to the hub");
  EXPECT_EQ(frame_refusal(pull, RequestFrame::hub_order, true), std::nullopt);
  EXPECT_EQ(frame_refusal(list, RequestFrame::ordinary, false), std::nullopt);
  EXPECT_EQ(request_id(pull), 1u);
  EXPECT_EQ(request_session(list), std::nullopt);
  EXPECT_EQ(request_session(req(R"({"op":"kill","id":1,"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})"))->to_string(),
            kSid);
}

}  // namespace
}  // namespace brisel::protocol
