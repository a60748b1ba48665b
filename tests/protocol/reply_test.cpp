#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/fill.hpp"
#include "protocol/replies.hpp"

namespace brisel::protocol {
namespace {

const std::string kSid = "67e55044-10b1-426f-9247-bb680e5fe0c8";
const std::string kVid = "00000000-0000-0000-0000-0000000000ff";
wire::Uuid uuid(const std::string& s) { return *wire::Uuid::parse(s); }

SessionInfo plain_session() {
  SessionInfo s;
  s.session_id = uuid(kSid);
  s.cwd = "/w";
  s.title = "t";
  s.session_name = "n";
  s.state = SessionState::waiting;
  s.base_seq = 1;
  s.next_seq = 2;
  s.owned = true;
  s.session_type = "claude";
  return s;
}

SessionInfo rich_session() {
  SessionInfo s = plain_session();
  s.screen.emplace(3u);
  s.restart_recommended = s.plugins_outdated = s.agent_outdated = true;
  s.restart_planned = RestartPlanned{10, "update", "", ""};
  s.restarted_by_runner = RestartedByRunner{-5, "crash", "1.0", "1.1"};
  s.restarting = s.starting = s.compacting = true;
  s.rate_limited = RateLimited{};
  s.peer_ref = "p";
  s.mail = false;
  s.compact_at = 80;
  s.file = FileView{"/f.md", FileMode::watch, TextFormat::markdown, FileState::too_large, 4, 5};
  s.mail_off = true;
  s.ended = LastState::idle;
  s.host_key_changed = HostKeyChanged{"SHA256:x", "h"};
  s.tmux_missing = true;
  s.started_ms = 6;
  s.part = SessionPart::maintainer;
  s.plugins_withheld = {{"up", WithheldReason::claude_old, std::nullopt, "2.0"}};
  return s;
}

reply::Attached attached(std::string snapshot) {
  reply::Attached a;
  a.id = 4;
  a.view_id = uuid(kVid);
  a.next_seq = 10;
  a.effective_size = {80, 24};
  a.present = {{uuid(kVid), "a", ViewKind::browser, ViewAccess::ro, {80, 24}, true}};
  a.snapshot_b64 = std::move(snapshot);
  return a;
}

reply::RunnerSettings settings(bool full) {
  reply::RunnerSettings r;
  r.id = 9;
  r.version = 3;
  r.browse = {{"/home"}, "/home", true, false, {{"/gone", 7}}};
  SessionTypeFull t{"shell", "Shell", "bash", {"-l"}, std::nullopt, false, true, TypeOrigin::builtin, true, false};
  r.catalog = {t};
  r.caps.can_depot = true;
  if (full) {
    r.bus = BusRules{};
    r.bus->mail = false;
    r.plugins = {{"up", false}};
    r.plugins_if_drawn = {{"up", false, "restart_planned"}};
    r.claude_code_restart = false;
    r.agents = {{"claude", {"a"}, "s", AgentConsent{true, 1, "s", "v1", "me"}, true}};
    r.name = "box";
    r.name_default = "host";
    r.name_custom = true;
  }
  return r;
}

struct Golden {
  const char* what;
  Reply reply;
  std::string want;
};

// Each golden is written byte for byte and reads back to the same bytes.
template <std::size_t N>
void expect_goldens(const Golden (&cases)[N]) {
  for (const auto& c : cases) {
    const std::string got = write_reply(c.reply);
    EXPECT_EQ(got, c.want) << c.what;
    auto back = read_reply(got);
    ASSERT_TRUE(back.ok()) << c.what << ": " << back.error();
    EXPECT_EQ(write_reply(*back), got) << c.what;
  }
}

TEST(ReplyWriter, MainRoadGoldens) {
  const std::string sid = "\"" + kSid + "\"";
  const std::string vid = "\"" + kVid + "\"";
  const std::string caps =
      R"({"can_set_browse_roots":false,"can_system_browse":false,"can_manage_types":false,"can_add_custom_program":false,)"
      R"("can_pick_program":false,"can_ssh_terminal":false,"can_ssh_forwarding":false,"can_manage_bus":false,)"
      R"("can_session_move":false,"can_depot":true,"can_run_commands":false,"config_writable":false})";
  const std::string settings_head =
      R"({"op":"runner_settings","id":9,"version":3,"browse":{"roots":["/home"],"default_cwd":"/home","browse_enabled":true,)"
      R"("system_browse_enabled":false,"missing":[{"path":"/gone","at":7}]},"catalog":[{"id":"shell","label":"Shell",)"
      R"("program":"bash","args":["-l"],"resumable":false,"enabled":true,"origin":"builtin","program_found":true,"editable":false}],"caps":)" +
      caps;
  SessionInfo no_screen = plain_session();
  SessionInfo null_screen = plain_session();
  null_screen.screen.emplace();
  SessionInfo escaped = plain_session();
  escaped.title = "a\tb\nc\"d\\e\x1b/\xc3\xa9";
  reply::Restorable restorable{8, {{uuid(kSid), "shell", "/w", "n", -1, std::nullopt, "why", true, RestorableFile{"/f", FileMode::watch}}}};
  reply::DirListing listing{6, {"/", std::nullopt, {{"a", "/a", 0, 0, true, false}, {"b", "/b", 1, 1, false, true}}, false, true}};
  reply::DirListing with_parent{6, {"/a", "/", {}, true, false}};
  const std::string plain =
      "{\"session_id\":" + sid +
      R"(,"cwd":"/w","title":"t","session_name":"n","state":"waiting","base_seq":1,"next_seq":2,"owned":true,)"
      R"("session_type":"claude","last_prompt":"","agent_uuid":"","target":"")";
  const Golden cases[] = {
      {"empty sessions", reply::Sessions{1, {}, {}}, R"({"op":"sessions","id":1,"sessions":[],"host_keys":[]})"},
      {"session without screen", reply::Sessions{2, {no_screen}, {{"h", "SHA256:x", "example", -3}}},
       R"({"op":"sessions","id":2,"sessions":[)" + plain +
           R"(}],"host_keys":[{"target":"h","fingerprint":"SHA256:x","host":"example","since_ms":-3}]})"},
      {"session with null screen", reply::Sessions{2, {null_screen}, {}},
       R"({"op":"sessions","id":2,"sessions":[)" + plain + R"(,"screen":null}],"host_keys":[]})"},
      {"session with every member", reply::Sessions{2, {rich_session()}, {}},
       R"({"op":"sessions","id":2,"sessions":[)" + plain +
           R"(,"screen":3,"restart_recommended":true,"plugins_outdated":true,"agent_outdated":true,)"
           R"("restart_planned":{"in_ms":10,"why":"update"},"restarted_by_runner":{"at_ms":-5,"why":"crash","from":"1.0","to":"1.1"},)"
           R"("restarting":true,"starting":true,"compacting":true,"rate_limited":{},"peer_ref":"p","mail":false,"compact_at":80,)"
           R"("file":{"path":"/f.md","mode":"watch","format":"markdown","state":"too_large","rev":4,"len":5},"mail_off":true,)"
           R"("ended":"idle","host_key_changed":{"fingerprint":"SHA256:x","host":"h"},"tmux_missing":true,"started_ms":6,)"
           R"("part":"maintainer","plugins_withheld":[{"name":"up","reason":"claude_old","needs":"2.0"}]}],"host_keys":[]})"},
      {"escapes in texts", reply::Sessions{2, {escaped}, {}},
       R"({"op":"sessions","id":2,"sessions":[{"session_id":)" + sid +
           R"(,"cwd":"/w","title":"a\tb\nc\"d\\e\u001b/)" "\xc3\xa9" R"(","session_name":"n","state":"waiting","base_seq":1,)"
           R"("next_seq":2,"owned":true,"session_type":"claude","last_prompt":"","agent_uuid":"","target":""}],"host_keys":[]})"},
      {"spawned", reply::Spawned{18446744073709551615u, uuid(kSid)},
       R"({"op":"spawned","id":18446744073709551615,"session_id":)" + sid + "}"},
      {"attached without snapshot", attached(""),
       R"({"op":"attached","id":4,"view_id":)" + vid +
           R"(,"base_seq":0,"next_seq":10,"effective_size":{"cols":80,"rows":24},"present":[{"view_id":)" + vid +
           R"(,"label":"a","kind":"browser","access":"ro","size":{"cols":80,"rows":24},"is_size_owner":true}],"cursor_visible":false})"},
      {"attached with snapshot", attached("AAA="),
       R"({"op":"attached","id":4,"view_id":)" + vid +
           R"(,"base_seq":0,"next_seq":10,"effective_size":{"cols":80,"rows":24},"present":[{"view_id":)" + vid +
           R"(,"label":"a","kind":"browser","access":"ro","size":{"cols":80,"rows":24},"is_size_owner":true}],"cursor_visible":false,)"
           R"("snapshot_b64":"AAA="})"},
      {"dirs alone", reply::Dirs{5, {}, "", {}, ""}, R"({"op":"dirs","id":5,"dirs":[]})"},
      {"dirs whole", reply::Dirs{5, {"/a", "/b"}, "/a", {"/"}, "/home/u"},
       R"({"op":"dirs","id":5,"dirs":["/a","/b"],"default_cwd":"/a","roots":["/"],"home":"/home/u"})"},
      {"listing without parent", listing,
       R"({"op":"dir_listing","id":6,"listing":{"path":"/","entries":[{"name":"a","path":"/a","session_count":0,"running_count":0},)"
       R"({"name":"b","path":"/b","session_count":1,"running_count":1,"is_dir":false,"executable":true}],"truncated":false,"fs_root":true}})"},
      {"listing with parent", with_parent,
       R"({"op":"dir_listing","id":6,"listing":{"path":"/a","parent":"/","entries":[],"truncated":true,"fs_root":false}})"},
      {"restorable", restorable,
       R"({"op":"restorable","id":8,"sessions":[{"session_id":)" + sid +
           R"(,"session_type":"shell","cwd":"/w","name":"n","last_ts":-1,"refused_detail":"why","resume_anyway":true,)"
           R"("file":{"path":"/f","mode":"watch"}}]})"},
      {"settings, required members only", settings(false), settings_head + "}"},
      {"settings, every member", settings(true),
       settings_head +
           R"(,"bus":{"gates":{"internal":"allow","internal_stone":"ask","outbound":"allow","inbound":"allow",)"
           R"("inbound_stone":"deny","stone_internal":"ask","stone_outbound":"deny","inbound_from_stone":"ask"},)"
           R"("rules":[],"mail":false},"plugins":[{"name":"up","enabled":false}],)"
           R"("plugins_if_drawn":[{"name":"up","enabled":false,"draws":"restart_planned"}],"claude_code_restart":false,)"
           R"("agents":[{"agent":"claude","passed":["a"],"scope":"s","consent":{"on":true,"at_ms":1,"scope":"s",)"
           R"("text_version":"v1","by":"me"},"connected":true}],"name":"box","name_default":"host","name_custom":true})"},
      {"error, message alone", error_reply(11, "unknown session"), R"({"op":"error","id":11,"message":"unknown session"})"},
      {"error with a code and no details", error_reply_with_code(11, "unknown session", "session_gone"),
       R"({"op":"error","id":11,"message":"unknown session","code":"session_gone"})"},
      {"error details in key order, last repeat wins",
       error_reply_with_code(12, "m", "c", {{"rel", "a"}, {"max", "b"}, {"rel", "c"}}),
       R"({"op":"error","id":12,"message":"m","code":"c","params":{"max":"b","rel":"c"}})"},
      {"error keys by bytes: capitals first, a prefix before longer keys",
       error_reply_with_code(12, "m", "", {{"ab", "1"}, {"a", "2"}, {"B", "3"}, {"\xc3\xa9", "4"}, {"z", "5"}}),
       R"({"op":"error","id":12,"message":"m","code":"","params":{"B":"3","a":"2","ab":"1","z":"5",")"
       "\xc3\xa9" R"(":"4"}})"},
  };
  expect_goldens(cases);
}

TEST(ReplyWriter, MoveBusDropAndQuoteGoldens) {
  const std::string mid = "\"" + kSid + "\"";
  reply::BusOut out{0, "m1", "a@x", "A", "b@y", "hi", std::nullopt, {}, Level::norm};
  reply::BusOut urgent = out;
  urgent.re = "m0";
  urgent.chain.via = {"r1"};
  urgent.level = Level::urg;
  reply::BusStoneCatalog catalog{3, {{"st", "1.0", "pub", "T", std::nullopt, "D", std::nullopt, "https://x/p", "ab", std::nullopt, false, false}}};
  reply::Move bare_move;
  bare_move.id = 5;
  bare_move.move_id = uuid(kSid);
  reply::MovesOpen moves{4, {{uuid(kSid), MoveRole::target, MoveState::receiving, "conv", "", std::nullopt},
                             {uuid(kSid), MoveRole::source, MoveState::done, "conv", "peer", MailboxChoice::new_}}};
  const Golden cases[] = {
      {"move knowing only its id", bare_move, R"({"op":"move","id":5,"move_id":)" + mid + "}"},
      {"bus_out of level norm", out,
       R"({"op":"bus_out","id":0,"msg_id":"m1","from":"a@x","from_name":"A","to":"b@y","text":"hi"})"},
      {"bus_out of level urg", urgent,
       R"({"op":"bus_out","id":0,"msg_id":"m1","from":"a@x","from_name":"A","to":"b@y","text":"hi","re":"m0",)"
       R"("chain":{"via":["r1"],"counted":0},"level":"urg"})"},
      {"bus_expose", reply::BusExpose{0, "box", {{"a@box", "A", "agent", true, false, std::nullopt, "a@old"}}},
       R"({"op":"bus_expose","id":0,"runner":"box","entries":[{"address":"a@box","name":"A","kind":"agent","online":true,)"
       R"("moved_from":"a@old"}]})"},
      {"bus_in_outcome", reply::BusInOutcome{0, "m1", "a@x", bus_link_outcome::Refused{"full", std::nullopt, 5}},
       R"({"op":"bus_in_outcome","id":0,"msg_id":"m1","from":"a@x","outcome":{"kind":"refused","reason":"full","retry_after_ms":5}})"},
      {"catalogue row with seven members", catalog,
       R"({"op":"bus_stone_catalog","id":3,"entries":[{"stone_id":"st","version":"1.0","publisher":"pub","title":"T",)"
       R"("description":"D","url":"https://x/p","sha256":"ab"}]})"},
      {"open moves", moves,
       R"({"op":"moves_open","id":4,"moves":[{"move_id":)" + mid +
           R"(,"role":"target","state":"receiving","conversation":"conv"},{"move_id":)" + mid +
           R"(,"role":"source","state":"done","conversation":"conv","peer":"peer","mailbox":"new"}]})"},
      {"drop refused, first case", reply::MoveDropRefused{6, drop_refusal::UnknownMove{}},
       R"({"op":"move_drop_refused","id":6,"refusal":{"code":"unknown_move"}})"},
      {"drop refused, folder in use", reply::MoveDropRefused{6, drop_refusal::InUse{"/w"}},
       R"({"op":"move_drop_refused","id":6,"refusal":{"code":"in_use","path":"/w"}})"},
      {"drop refused, loss", reply::MoveDropRefused{6, drop_refusal::Loss{DropLoss{1, 0, 2, std::nullopt}}},
       R"({"op":"move_drop_refused","id":6,"refusal":{"code":"loss","loss":{"dirty":1,"ahead":0,"stash":2}}})"},
      {"quote refused", reply::QuoteInserted{7, quote_outcome::Refused{"busy"}},
       R"({"op":"quote_inserted","id":7,"outcome":{"kind":"refused","reason":"busy"}})"},
      {"quote gone", reply::QuoteInserted{7, quote_outcome::Gone{}}, R"({"op":"quote_inserted","id":7,"outcome":{"kind":"gone"}})"},
      {"talk", reply::BusTalk{8, {{"a", "b", 1, 2, 3, 4}}},
       R"({"op":"bus_talk","id":8,"talk":[{"a":"a","b":"b","ab":1,"ba":2,"last_ms":3,"heat":4}]})"},
      {"file located nowhere", reply::FileLocated{9, uuid(kSid), std::nullopt},
       R"({"op":"file_located","id":9,"session_id":)" + mid + "}"},
      {"depot restored", reply::DepotRestored{10, uuid(kSid), "/w", false, true, false, {"w1"}},
       R"({"op":"depot_restored","id":10,"session_id":)" + mid + R"(,"folder":"/w","memory_kept":true,"warnings":["w1"]})"},
  };
  expect_goldens(cases);
}

TEST(ReplyWriter, KindTableHasTheFortySixKindsInOrder) {
  const auto& tags = wire::Declared<Reply>::tags;
  ASSERT_EQ(tags.size(), 46u);
  EXPECT_EQ(tags[0], "ok");
  EXPECT_EQ(tags[26], "bus_expose");
  EXPECT_EQ(tags[28], "bus_out");
  EXPECT_EQ(tags[29], "bus_in_outcome");
  EXPECT_EQ(tags[45], "error");
}

TEST(ReplyWriter, EveryKindRoundTripsFromBothForms) {
  testing::expect_round_trips<Reply>([](std::string_view text) {
    auto r = read_reply(text);
    return r ? write_reply(*r) : "error: " + r.error();
  });
}

TEST(ReplyWriter, ScreenKeepsItsThreeStatesWhenRead) {
  const std::string head = R"({"op":"sessions","id":1,"sessions":[{"session_id":")" + kSid +
                           R"(","cwd":"","title":"","session_name":"","state":"dead","base_seq":0,"next_seq":0,)"
                           R"("owned":false,"session_type":"","last_prompt":"","agent_uuid":"","target":"")";
  for (const std::string screen : {"", R"(,"screen":null)", R"(,"screen":7)"}) {
    const std::string text = head + screen + R"(}],"host_keys":[]})";
    auto r = read_reply(text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(write_reply(*r), text);
  }
}

// The settings reply's consent needs none of its members; what it leaves
// out reads as off, 0 and empty texts.
TEST(ReplyReader, SettingsConsentMayLeaveMembersOut) {
  const std::string full = write_reply(settings(true));
  const std::string written = R"("consent":{"on":true,"at_ms":1,"scope":"s","text_version":"v1","by":"me"})";
  const auto at = full.find(written);
  ASSERT_NE(at, std::string::npos) << full;
  struct Case {
    std::string consent;
    std::optional<AgentConsent> want;
    std::string error;
  };
  const Case cases[] = {
      {"{}", AgentConsent{}, ""},
      {"[]", AgentConsent{}, ""},
      {"[true]", AgentConsent{true, 0, "", "", ""}, ""},
      {R"({"scope":"s","on":true})", AgentConsent{true, 0, "s", "", ""}, ""},
      {R"({"on":true,"at_ms":1,"scope":"s","text_version":"v1"})", AgentConsent{true, 1, "s", "v1", ""}, ""},
      {R"({"on":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"([true,1,"s","v","me","x"])", std::nullopt, "invalid length 6, expected 5 elements in sequence"},
  };
  for (const auto& c : cases) {
    std::string text = full;
    text.replace(at, written.size(), "\"consent\":" + c.consent);
    auto r = read_reply(text);
    if (!c.want) {
      ASSERT_FALSE(r.ok()) << c.consent;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.consent << ": " << r.error();
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.consent << ": " << r.error();
    const auto& agents = std::get<reply::RunnerSettings>(*r).agents;
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].consent, c.want) << c.consent;
  }
}

TEST(ReplyWriter, OversizedReplyBecomesTheTooLargeErrorWithItsId) {
  reply::DirMade big{77, std::string(200, 'x')};
  EXPECT_EQ(write_reply_within(big, 1000), write_reply(big));
  EXPECT_EQ(write_reply_within(big, 100), R"({"op":"error","id":77,"message":"the reply is too large for one frame"})");
  EXPECT_EQ(reply_op(Reply{big}), "dir_made");
  EXPECT_EQ(reply_id(Reply{big}), 77u);
}

}  // namespace
}  // namespace brisel::protocol
