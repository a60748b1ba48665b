#include <gtest/gtest.h>

// The records below are written with designated initializers that leave
// members at their defaults on purpose; g++ 12 flags each of them.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/bus_records.hpp"
#include "protocol/fill.hpp"
#include "testkit/testkit.hpp"

namespace brisel::protocol {
namespace {

constexpr wire::ReadCtx kWhole{wire::Order::parsed_whole};

template <class T>
std::string back(std::string_view text, wire::ReadCtx ctx = {}) {
  auto r = wire::read_json<T>(text, ctx);
  return r ? wire::to_json(*r) : "error: " + r.error();
}

// The array form of a record: every member in declared order.
template <class S>
std::string record_array(const S& s) {
  std::string out;
  wire::Writer w(out);
  w.begin_list();
  wire::apply_fields([&](const auto&... f) { (wire::write(w, s.*(f.ptr)), ...); }, wire::Declared<S>::members);
  w.end_list();
  return out;
}

// Empty and filled, written, read back and written again gives the same bytes
// (from the array form too, where the record has one).
template <class S>
void expect_record_round_trips(bool array_form = true) {
  for (bool filled : {false, true}) {
    S s{};
    if (filled) testing::fill_record(s);
    const std::string once = wire::to_json(s);
    EXPECT_EQ(back<S>(once), once) << wire::Declared<S>::name;
    if (array_form) {
      EXPECT_EQ(back<S>(record_array(s)), once) << wire::Declared<S>::name;
    }
  }
}

template <class... S>
void expect_records_round_trip() {
  (expect_record_round_trips<S>(), ...);
}

TEST(BusRecordCodec, EveryRecordRoundTrips) {
  expect_records_round_trip<BusMessage, BusRun, BusRunOutput, BusRunsAs, BusProposal, BusProposalRule,
                            BusReplacesDeny, BusChange, BusProvider, BusProviderSetup, BusSetupMissing,
                            BusLeftOutStone, BusStoneOffer, FileSection, BusRemote, BusProgram, BusUrgent, BusStone,
                            BusMailbox, BusState, BusListEntry, BusSuggestion, LeftOutDirection, BusRule, Retry,
                            StoredChain, Queued, HistoryRow, HostKeyFile, Written>();
  expect_record_round_trips<BusAsk>(false);
  testing::expect_round_trips<BusAskKind>([](std::string_view t) { return back<BusAskKind>(t); });
  testing::expect_round_trips<BusRunWhat>([](std::string_view t) { return back<BusRunWhat>(t); });
  testing::expect_round_trips<BusTurnOrigin>([](std::string_view t) { return back<BusTurnOrigin>(t); });
  testing::expect_round_trips<BusHubStanding>([](std::string_view t) { return back<BusHubStanding>(t); });
  testing::expect_round_trips<BusReply>([](std::string_view t) { return back<BusReply>(t); });
}

struct Case {
  std::string text;
  std::string want;  // the record written again, or the reading error
};

template <class T>
void expect_cases(std::span<const Case> cases, wire::ReadCtx ctx = {}) {
  for (const auto& c : cases) EXPECT_EQ(back<T>(c.text, ctx), c.want) << c.text;
}

const std::string kSid = "67e55044-10b1-426f-9247-bb680e5fe0c8";
const std::string kHead = R"({"ask_id":"a1","from":"mb-1","from_name":"one","at_ms":5,"expires_at_ms":9,)";

TEST(BusRecordCodec, Asks) {
  const Case cases[] = {
      // All defaults of a message: nine members.
      {kHead + R"("kind":"message","to":"mb-2","to_name":"two","text":"hi","from_provider":false,"on_behalf":null,)"
               R"("went_round":[],"too_long":false})",
       kHead + R"("kind":"message","to":"mb-2","to_name":"two","text":"hi"})"},
      {kHead + R"("kind":"spawn","session_type":"bash","cwd":"/w"})",
       kHead + R"("kind":"spawn","session_type":"bash","cwd":"/w"})"},
      {kHead + R"("kind":"open_file","path":"/l","mode":"tail"})",
       kHead + R"("kind":"open_file","path":"/l","mode":"tail","place":"right"})"},
      {kHead + R"("kind":"open_url","url":"u","place":"middle"})", kHead + R"("kind":"open_url","url":"u","place":"none"})"},
      {kHead + R"("kind":"open_url","url":"u","place":null})", "error: invalid type: null, expected a string"},
      {kHead + R"("kind":"open_file","path":"/l","mode":"head"})",
       "error: unknown variant `head`, expected `tail` or `watch`"},
      {kHead + R"("kind":"Message","to":"x","extra":[1]})", kHead + R"("kind":"unknown"})"},
      {kHead + R"("kind":"","to":"x"})", kHead + R"("kind":"unknown"})"},
      {kHead + R"("kind":1,"session_type":"s","cwd":"c","why":"w"})",
       kHead + R"("kind":"spawn","session_type":"s","cwd":"c","why":"w"})"},
      {kHead + R"("kind":7,"session_type":"s"})", kHead + R"("kind":"unknown"})"},
      {kHead + R"("kind":-1})", "error: invalid type: integer `-1`, expected variant identifier"},
      {kHead + R"("kind":true})", "error: invalid type: boolean `true`, expected variant identifier"},
      {kHead + R"("kind":null})", "error: invalid type: null, expected variant identifier"},
      {kHead + R"("to":"x"})", "error: missing field `kind`"},
      {kHead + R"("kind":"spawn","kind":"spawn"})", "error: duplicate field `kind`"},
      {kHead + R"("kind":"message","to":"x","to":"y"})", "error: duplicate field `to`"},
      {kHead + R"("kind":"message","to":"t","to_name":"n","text":"x","session_type":"s"})",
       kHead + R"("kind":"message","to":"t","to_name":"n","text":"x"})"},
      {kHead + R"("kind":"message","to":"t"})", "error: missing field `to_name`"},
      {kHead + R"("kind":"spawn","cwd":"c"})", "error: missing field `session_type`"},
      {kHead + R"("kind":"end_session","session_id":")" + kSid + R"(","why":""})",
       kHead + R"("kind":"end_session","session_id":")" + kSid + R"("})"},
      {kHead + R"("kind":"message","to":"t","to_name":"n","text":"x","on_behalf":5})",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"from":"f","from_name":"n","at_ms":1,"expires_at_ms":2,"kind":"unknown"})", "error: missing field `ask_id`"},
      {R"(["a","f"])", "error: invalid type: sequence, expected struct BusAsk"},
  };
  expect_cases<BusAsk>(cases);
}

TEST(BusRecordCodec, MessagesRunsAndLosses) {
  const std::string msg = R"({"msg_id":"m","at_ms":1,"from":"f","from_name":"F","to":"t","to_name":"T","text":"x",)";
  const Case messages[] = {
      {msg + R"("status":{"kind":"delivered"}})", msg + R"("status":{"kind":"delivered"}})"},
      {msg + R"("re":"m0","status":{"kind":"queued","expires_at_ms":7}})",
       msg + R"("re":"m0","status":{"kind":"queued","expires_at_ms":7}})"},
      {msg + R"("re":null,"status":{"kind":"queued"}})", msg + R"("status":{"kind":"queued"}})"},
      {msg + R"("status":{"kind":"failed","reason":""}})", msg + R"("status":{"kind":"failed","reason":""}})"},
      {msg + R"("re":"m0"})", "error: missing field `status`"},
  };
  expect_cases<BusMessage>(messages);
  const Case runs[] = {
      {R"({"kind":"command","program":"git","argv":[]})", R"({"kind":"command","program":"git","argv":[]})"},
      {R"({"kind":"terminal","argv":["a"],"cwd":"/"})", R"({"kind":"terminal","argv":["a"],"cwd":"/"})"},
      {R"({"kind":"restart_runner","ends_sessions":false})", R"({"kind":"restart_runner"})"},
      {R"({"kind":"restart_runner","version":"2","ends_sessions":true})",
       R"({"kind":"restart_runner","version":"2","ends_sessions":true})"},
      {R"({"kind":"format_disk","argv":[]})", R"({"kind":"unknown"})"},
      {R"({"kind":9})", R"({"kind":"unknown"})"},
      {R"({"kind":"command","argv":[]})", "error: missing field `program`"},
  };
  expect_cases<BusRunWhat>(runs);
  const Case losses[] = {
      {R"({"stash":2})", R"({"stash":2})"},
      {R"({})", R"({})"},
      {R"({"outside_git":5,"dirty":1,"ahead":0})", R"({"dirty":1,"ahead":0,"outside_git":5})"},
  };
  expect_cases<DropLoss>(losses);
  EXPECT_EQ(wire::to_json(MoveState::unrecognized), R"("unrecognized")");
  EXPECT_EQ(wire::to_json(MoveState::unknown), R"("unknown")");
}

BusState sample_state(std::size_t mailboxes) {
  BusState s;
  s.queue_max = 50;
  for (std::size_t i = 0; i < mailboxes; ++i) {
    BusMailbox m;
    m.id = "mb-" + std::to_string(i);
    m.name = "session " + std::to_string(i);
    m.kind = "claude";
    m.online = i % 2 == 0;
    if (!m.online) m.offline_since_ms = 1700000000000 + i;
    m.queued = static_cast<std::uint32_t>(i);
    m.stones.push_back(BusStone{"pv-mail", "allow", std::nullopt});
    s.mailboxes.push_back(std::move(m));
  }
  BusAsk a;
  a.ask_id = "ask-1";
  a.kind = bus_ask_kind::Spawn{"bash", "/w", "because"};
  s.asks.push_back(a);
  s.programs.push_back(BusProgram{.name = "mail", .providers = {"pv-mail"}, .state = BusProgramState::running});
  s.hub = bus_hub_standing::Pending{42};
  return s;
}

TEST(BusRecordCodec, Snapshot) {
  EXPECT_EQ(wire::to_json(BusState{}),
            R"({"mailboxes":[],"asks":[],"queue_max":0,"ceiling":"hi","provider_ceiling":"norm","programs":[]})");
  BusMailbox online{.id = "mb-1", .name = "n", .kind = "k", .online = true};
  EXPECT_EQ(wire::to_json(online), R"({"id":"mb-1","name":"n","kind":"k","online":true,"permanent":false,"queued":0})");
  BusMailbox kept{.id = "mb-2", .name = "n", .kind = "k", .offline_since_ms = 7, .permanent = true};
  EXPECT_EQ(wire::to_json(kept),
            R"({"id":"mb-2","name":"n","kind":"k","online":false,"offline_since_ms":7,"permanent":true,"queued":0})");
  EXPECT_EQ(wire::to_json(BusStone{"pv-x", std::nullopt, "ask"}), R"({"provider":"pv-x","in_rule":"ask"})");
  // An unchanged bus writes the same bytes; any change shows.
  const auto first = wire::to_json(sample_state(20));
  EXPECT_EQ(wire::to_json(sample_state(20)), first);
  EXPECT_EQ(back<BusState>(first), first);
  auto changed = sample_state(20);
  changed.mailboxes[3].queued += 1;
  EXPECT_NE(wire::to_json(changed), first);
  // Remote mailboxes leave their default members out.
  BusRemote r;
  r.address = "mb-9@r";
  r.name = "far";
  r.kind = "claude";
  EXPECT_EQ(wire::to_json(r), R"({"address":"mb-9@r","name":"far","kind":"claude","online":false})");
  // A program or ask that does not read fails the whole snapshot with its own error.
  const std::string head = R"({"mailboxes":[],"queue_max":1,"ceiling":"hi","provider_ceiling":"norm",)";
  EXPECT_EQ(back<BusState>(head + R"("asks":[],"programs":[{"name":"p","state":"running","since_ms":1}]})"),
            "error: missing field `providers`");
  EXPECT_EQ(back<BusState>(head + R"("programs":[],"asks":[{"ask_id":"a","from":"f","from_name":"n","at_ms":1,)"
                                  R"("expires_at_ms":2,"kind":"open_file","path":"p","mode":"page"}]})"),
            "error: unknown variant `page`, expected `tail` or `watch`");
  EXPECT_EQ(back<BusState>(head + R"("asks":[]})"), "error: missing field `programs`");
  EXPECT_EQ(back<BusHubStanding>(R"({"state":"retired"})"), R"({"state":"unrecognized"})");
  EXPECT_EQ(back<BusHubStanding>(R"({"state":9})"), R"({"state":"unrecognized"})");
  EXPECT_EQ(back<BusHubStanding>(R"({"state":0,"expires_at_ms":3})"), R"({"state":"pending","expires_at_ms":3})");
}

TEST(BusRecordCodec, ConnectorAnswers) {
  namespace r = bus_reply;
  const std::pair<BusReply, std::string> cases[] = {
      {r::Ok{}, R"({"result":"ok"})"},
      {r::Queued{.msg_id = "m", .queued = 1, .queue_max = 50, .to_name = "t"},
       R"({"result":"queued","msg_id":"m","queued":1,"queue_max":50,"to_name":"t"})"},
      {r::Queued{.msg_id = "m", .queued = 1, .queue_max = 50, .to_name = "t", .behind = true},
       R"({"result":"queued","msg_id":"m","queued":1,"queue_max":50,"to_name":"t","behind":true})"},
      {r::Sent{.msg_id = "m", .to_name = "t"}, R"({"result":"sent","msg_id":"m","to_name":"t"})"},
      {r::Delivered{.msg_id = "m", .to_name = "t", .level = Level::lo},
       R"({"result":"delivered","msg_id":"m","to_name":"t","level":"lo"})"},
      {r::Asked{.msg_id = "m", .to_name = "t"}, R"({"result":"asked","msg_id":"m","offline":false,"to_name":"t"})"},
      {r::Full{.queue_max = 50}, R"({"result":"full","queue_max":50})"},
      {r::Full{.queue_max = 50, .why = FullWhy::mail_off}, R"({"result":"full","queue_max":50,"why":"mail_off"})"},
      {r::Limited{}, R"({"result":"limited"})"},
      {r::Unknown{.name = "bob"}, R"({"result":"unknown","name":"bob"})"},
      {r::Proposed{.proposal_id = "p", .expires_at_ms = 3}, R"({"result":"proposed","proposal_id":"p","expires_at_ms":3})"},
      {r::Open{}, R"({"result":"open"})"},
      {r::List{}, R"({"result":"list","entries":[]})"},
      {r::RunState{.run_id = "r", .state = "done", .code = 0, .ms = 12},
       R"({"result":"run_state","run_id":"r","state":"done","code":0,"ms":12})"},
      {r::RunState{.run_id = "r", .state = "done", .ms = 12}, R"({"result":"run_state","run_id":"r","state":"done","ms":12})"},
      {r::RunState{.run_id = "r", .state = "done", .code = -2, .ms = 1, .output = "a", .truncated = true,
                .hidden = 2, .timed_out = true, .reason = "r"},
       R"({"result":"run_state","run_id":"r","state":"done","code":-2,"ms":1,"output":"a","truncated":true,)"
       R"("hidden":2,"timed_out":true,"reason":"r"})"},
      {r::Failed{.reason = "no"}, R"({"result":"failed","reason":"no"})"},
      {r::Refused{.reason = "a \"b\"\\\nc"}, R"({"result":"refused","reason":"a \"b\"\\\nc"})"},
  };
  for (const auto& [reply, want] : cases) EXPECT_EQ(wire::to_json(reply), want);
  EXPECT_EQ(back<BusReply>(R"({"result":"run_state","run_id":"r","state":"s","ms":1,"code":2147483648})"),
            "error: invalid value: integer `2147483648`, expected i32");
}

TEST(BusRecordCodec, StoredRules) {
  const std::string origin = R"("origin":{"kind":"user"})";
  const std::string rule = R"({"id":"r","from":"*","to":"mb-1","action":"allow",)" + origin + R"(,"created_ms":0)";
  const std::string plain = R"({"id":"r","from":"*","to":"mb-1","action":"allow","scope":"no",)" + origin +
                            R"(,"created_ms":0)";
  const Case cases[] = {
      {"\"rule\"", "error: invalid type: string \"rule\", expected struct BusRule"},
      {rule + "}", plain + "}"},
      {rule + R"(,"max_level":null})", plain + "}"},
      {rule + R"(,"max_level":"extreme"})", plain + R"(,"max_level":"norm"})"},
      {rule + R"(,"max_level":"HI"})", plain + R"(,"max_level":"norm"})"},
      {rule + R"(,"max_level":"hi"})", plain + R"(,"max_level":"hi"})"},
      {rule + R"(,"max_level":3})", "error: invalid type: integer `3`, expected a string"},
      {R"({"id":"r","from":"*","to":"t","action":"Allow",)" + origin + R"(,"created_ms":0})",
       "error: unknown variant `Allow`, expected one of `allow`, `ask`, `deny`"},
      {R"({"id":"r","from":"*","to":"t","action":{"deny":null},)" + origin + R"(,"created_ms":0})",
       R"({"id":"r","from":"*","to":"t","action":"deny","scope":"no",)" + origin + R"(,"created_ms":0})"},
      {R"({"id":"r","from":"*","to":"t","action":{"deny":1},)" + origin + R"(,"created_ms":0})",
       "error: invalid type: integer `1`, expected unit"},
      {R"({"id":"r","from":"*","to":"t","action":{},)" + origin + R"(,"created_ms":0})",
       "error: invalid value: map, expected map with a single key"},
      {R"({"id":"r","from":"*","to":"t","action":"ask","scope":"lurn",)" + origin + R"(,"created_ms":-1})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"id":"r","from":"*","to":"t","action":"ask",)" + origin + R"(,"created_ms":1.5})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"from":"*","to":"t","action":"ask",)" + origin + "}", "error: missing field `id`"},
      // Members are visited in name order: "action" is met before "scope".
      {R"({"scope":"global","action":"never"})", "error: unknown variant `never`, expected one of `allow`, `ask`, `deny`"},
      {rule + R"(,"note":"n"})", plain + "}"},
      {R"(["r","*","t","ask"])", "error: invalid length 5, expected struct BusRule with 8 elements"},
      {R"(["r","*","t"])", "error: invalid length 3, expected struct BusRule with 8 elements"},
      {R"(["r","*","t","ask","hub",{"kind":"user"},1])",
       R"({"id":"r","from":"*","to":"t","action":"ask","scope":"hub",)" + origin + R"(,"created_ms":1})"},
      {R"(["r","*","t","ask","hub",{"kind":"user"},1,null,0])", "error: invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    wire::Document doc;
    ASSERT_TRUE(wire::parse(c.text, doc)) << c.text;
    auto r = read_bus_rule(doc.root());
    EXPECT_EQ(r ? wire::to_json(*r) : "error: " + r.error(), c.want) << c.text;
  }
  const Case origins[] = {
      {R"({"kind":"user","ask_id":"a"})", R"({"kind":"user"})"},
      {R"({"kind":"answered"})", "error: missing field `ask_id`"},
      {R"({"kind":"answered","ask_id":"a"})", R"({"kind":"answered","ask_id":"a"})"},
      {R"({})", "error: missing field `kind`"},
      {R"([])", "error: missing field `kind`"},
      {R"({"kind":"auto"})", "error: unknown variant `auto`, expected `user` or `answered`"},
      {R"(7)", "error: invalid type: integer `7`, expected internally tagged enum BusRuleOrigin"},
  };
  for (const auto& c : origins) {
    wire::Document doc;
    ASSERT_TRUE(wire::parse(c.text, doc));
    auto r = read_bus_rule_origin(doc.root());
    EXPECT_EQ(r ? wire::to_json(*r) : "error: " + r.error(), c.want) << c.text;
  }
  const std::string gates = R"({"internal":"allow","internal_stone":"ask","outbound":"allow","inbound":"allow",)"
                            R"("inbound_stone":"deny","stone_internal":"ask","stone_outbound":"deny","inbound_from_stone":"ask"})";
  const std::string five = R"({"internal":"deny","internal_stone":"deny","outbound":"deny","inbound":"deny","inbound_stone":"deny")";
  // No member of a rule set is required; the gates it leaves out are the defaults.
  const Case rule_sets[] = {
      {"{}", R"({"gates":)" + gates + R"(,"rules":[],"mail":true})"},
      {"[]", R"({"gates":)" + gates + R"(,"rules":[],"mail":true})"},
      {R"({"mail":false})", R"({"gates":)" + gates + R"(,"rules":[],"mail":false})"},
      {R"({"mail":null})", "error: invalid type: null, expected a boolean"},
      {R"({"gates":)" + five + "}}",
       R"({"gates":)" + five + R"(,"stone_internal":"ask","stone_outbound":"deny","inbound_from_stone":"ask"},"rules":[],"mail":true})"},
      {R"({"gates":{"internal_stone":"ask","outbound":"allow","inbound":"allow","inbound_stone":"deny"}})",
       "error: missing field `internal`"},
      {R"({"rules":[)" + rule + "}]}", R"({"gates":)" + gates + R"(,"rules":[)" + plain + R"(}],"mail":true})"},
      {"5", "error: invalid type: integer `5`, expected struct BusRules"},
  };
  for (const auto& c : rule_sets) {
    wire::Document doc;
    ASSERT_TRUE(wire::parse(c.text, doc));
    auto r = wire::read<BusRules>(doc.root());
    EXPECT_EQ(r ? wire::to_json(*r) : "error: " + r.error(), c.want) << c.text;
  }
  EXPECT_EQ(read_rule_action("deny").value(), RuleAction::deny);
  EXPECT_EQ(read_rule_action(" deny").error(), "unknown variant ` deny`, expected one of `allow`, `ask`, `deny`");
}

TEST(BusRecordCodec, ChangeOfferAndSection) {
  using bus_change_what::BrowseRoots;
  EXPECT_EQ(wire::to_json(BusChangeWhat{BrowseRoots{{}, std::nullopt}}), R"({"kind":"browse_roots","roots":[]})");
  EXPECT_EQ(wire::to_json(BusChangeWhat{bus_change_what::Unknown{}}), R"({"kind":"unknown"})");
  BusStoneOffer offer;
  offer.offer_id = "o";
  EXPECT_EQ(wire::to_json(offer),
            R"({"offer_id":"o","name":"","stone_id":"","version":"","publisher":"","title":"","description":"",)"
            R"("source":"","tree":"","signed":false,"providers":[],"max_per_hour":0,"relays_people":false,)"
            R"("mail_to":"","accepts_from":""})");
  EXPECT_EQ(wire::to_json(FileSection{"h", 1, ""}), R"({"hash":"h","lines":1})");
  EXPECT_EQ(wire::to_json(FileSection{"h", 2, "Intro"}), R"({"hash":"h","lines":2,"title":"Intro"})");
}

TEST(BusRecordCodec, WaitingMessagesTextListsAndHistory) {
  Queued q;
  q.id = "m1";
  q.text = "hi";
  q.at = 5;
  EXPECT_EQ(wire::to_json(q), R"({"at":5,"from":{"kind":"host"},"id":"m1","text":"hi"})");
  q.from = sender::Mailbox{"mb-1"};
  q.level = Level::lo;
  q.retry.refused = 1;
  q.chain.via = {"mb-2"};
  q.quiet = q.note = q.coming_up = true;
  const std::string full =
      R"({"at":5,"chain":{"counted":0,"via":["mb-2"]},"coming_up":true,"from":{"id":"mb-1","kind":"mailbox"},)"
      R"("id":"m1","level":"lo","note":true,"quiet":true,"retry":{"not_before":0,"refused":1,"since":0},"text":"hi"})";
  EXPECT_EQ(wire::to_json(q), full);
  EXPECT_EQ(back<Queued>(full), full);
  EXPECT_EQ(back<Sender>(R"({"kind":"remote"})"), "error: missing field `id`");
  EXPECT_EQ(back<Sender>(R"({"kind":"ghost"})"),
            "error: unknown variant `ghost`, expected one of `host`, `mailbox`, `provider`, `remote`");

  std::string list;
  write_text_list(list, {});
  EXPECT_EQ(list, "[]");
  const std::vector<std::string> texts{"a\"b", "c"};
  list.clear();
  write_text_list(list, texts);
  EXPECT_EQ(list, R"(["a\"b","c"])");

  const std::string history = "\n"
                              R"({"session_id":"s1","ts":1,"text":"one","model":"x"})"
                              "\n{not json\n"
                              R"({"session_id":"s1","text":"no ts"})"
                              "\n"
                              R"({"session_id":"s2","ts":2,"text":"other"})"
                              "\n"
                              R"(["s1",3,"three"])";
  HistoryRows rows(history, "s1");
  std::vector<std::string> got;
  while (auto row = rows.next()) got.push_back(*row);
  EXPECT_EQ(got, (std::vector<std::string>{R"({"session_id":"s1","ts":1,"text":"one"})",
                                           R"({"session_id":"s1","ts":3,"text":"three"})"}));
}

TEST(AgentSetup, MaintainerFoldersAndUnchangedBuiltins) {
  testkit::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path home = dir.path() / "home";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(home / "logs");
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, home / "stones");
  std::ofstream(dir.path() / "file.txt") << "x";
  const std::vector<fs::path> leading{elsewhere, dir.path() / "missing"};
  const std::vector<fs::path> trailing{dir.path() / "file.txt"};
  EXPECT_EQ(maintainer_extra_folders(leading, home, trailing, dir.path()),
            (std::vector<fs::path>{elsewhere, home / "logs", dir.path()}));
  fs::remove(home / "stones");
  fs::create_directory(home / "stones");
  EXPECT_EQ(maintainer_extra_folders({}, home, {}, std::nullopt), (std::vector<fs::path>{home / "logs", home / "stones"}));

  const BuiltinFile builtins[] = {{"linker", "L1"}, {"updater", "U1"}, {"connector", "C1"}};
  std::ofstream(dir.path() / "linker") << "L1\n";  // one byte more than the built-in
  std::ofstream(dir.path() / "updater") << "U1";
  std::ofstream(dir.path() / "connector") << "C1";
  std::ofstream(dir.path() / "custom") << "X";
  const std::vector<std::string> names{"custom", "linker", "missing", "updater", "connector"};
  auto found = find_unchanged_builtin(names, dir.path(), builtins);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "updater");
  EXPECT_EQ(found->content, "U1");
  const std::vector<std::string> none{"linker", "custom"};
  EXPECT_FALSE(find_unchanged_builtin(none, dir.path(), builtins));
}

TEST(BusRecordCodec, Programs) {
  const std::string five = R"({"name":"p","providers":["pv-a"],"state":"running","restarts":0,"since_ms":7})";
  const std::string base = R"({"name":"p","providers":[],"since_ms":7,)";
  const Case cases[] = {
      {five, five},
      {R"({"name":"p","providers":[],"state":"stopped","since_ms":7})",
       R"({"name":"p","providers":[],"state":"stopped","restarts":0,"since_ms":7})"},
      {R"({"name":"p","state":"stopped","since_ms":7})", "error: missing field `providers`"},
      {R"({"providers":[],"state":"stopped"})", "error: missing field `name`"},
      {base + R"("state":"paused"})", R"({"name":"p","providers":[],"state":"unknown","restarts":0,"since_ms":7})"},
      {base + R"("state":"Running"})", R"({"name":"p","providers":[],"state":"unknown","restarts":0,"since_ms":7})"},
      {base + R"("state":{"running":null}})", R"({"name":"p","providers":[],"state":"running","restarts":0,"since_ms":7})"},
      {base + R"("state":1})", "error: invalid type: integer `1`, expected string or map"},
      {base + R"("state":null})", "error: invalid type: null, expected string or map"},
      {base + R"("state":"stopped","cause":"crashed"})",
       R"({"name":"p","providers":[],"state":"stopped","restarts":0,"since_ms":7,"cause":"unknown"})"},
      {base + R"("state":"stopped","cause":null})",
       R"({"name":"p","providers":[],"state":"stopped","restarts":0,"since_ms":7})"},
      {base + R"("state":"stopped","channel":"stable"})", "error: unknown variant `stable`, expected `beta` or `prod`"},
      {base + R"("state":"stopped","channel":1})", "error: invalid type: integer `1`, expected string or map"},
      {base + R"("state":"stopped","channel":null,"unchecked":false})",
       R"({"name":"p","providers":[],"state":"stopped","restarts":0,"since_ms":7})"},
      {base + R"("state":"stopped","unchecked":null})", "error: invalid type: null, expected a boolean"},
      {base + R"("state":"stopped","max_instances":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {base + R"("state":"stopped","max_instances":0,"colour":"red"})",
       R"({"name":"p","providers":[],"state":"stopped","restarts":0,"since_ms":7,"max_instances":0})"},
      {base + R"("state":"stopped","args":[]})",
       R"({"name":"p","args":[],"providers":[],"state":"stopped","restarts":0,"since_ms":7})"},
      {base + R"("state":"stopped","args":null})",
       R"({"name":"p","providers":[],"state":"stopped","restarts":0,"since_ms":7})"},
      {base + R"("state":"stopped","state":"stopped"})", "error: duplicate field `state`"},
      {R"(["p",null,null,[],"starting"])", "error: invalid length 6, expected struct BusProgram with 25 elements"},
      {R"(["p",null,null,[],"starting",2,9])",
       R"({"name":"p","providers":[],"state":"starting","restarts":2,"since_ms":9})"},
      {"5", "error: invalid type: integer `5`, expected struct BusProgram"},
  };
  expect_cases<BusProgram>(cases);
}

TEST(StoredRecords, HostKeysAsideWrittenAndStoneControl) {
  EXPECT_EQ(wire::to_json(HostKeyFile{}), R"({"v":1,"records":[]})");
  EXPECT_EQ(wire::to_json(HostKeyFile{1, {{"t", "SHA256:x", "h", -5}}}),
            R"({"v":1,"records":[{"target":"t","fingerprint":"SHA256:x","host":"h","since_ms":-5}]})");

  EXPECT_EQ(write_aside_record("/a/b.aside", "", std::nullopt).value(), R"({"aside":"/a/b.aside","place":""})");
  EXPECT_EQ(write_aside_record("/a", "/p", 0).value(), R"({"aside":"/a","place":"/p","left":0})");
  EXPECT_EQ(write_aside_record("/a/\xff", "/p", std::nullopt).error(), "path contains invalid UTF-8 characters");

  const Case written[] = {
      {R"( {"v":1,"session":"s","n":3,"free":true} )", R"({"v":1,"session":"s","n":3,"free":true,"why":[]})"},
      {R"({"v":1,"session":"s","n":3,"free":true,"why":null})", "error: invalid type: null, expected a sequence"},
      {R"({"v":1,"session":"s","n":3,"free":"true"})", "error: invalid type: string \"true\", expected a boolean"},
      {R"({"v":2,"session":"s","n":3,"free":false,"extra":{}})", R"({"v":2,"session":"s","n":3,"free":false,"why":[]})"},
      {R"({"v":1,"free":true})", "error: missing field `session`"},
      {R"({"v":-1,"session":"s","n":3,"free":true})", "error: invalid value: integer `-1`, expected u64"},
      {R"(["1"])", "error: invalid type: string \"1\", expected u64"},
      {R"([1,"s",2,true])", R"({"v":1,"session":"s","n":2,"free":true,"why":[]})"},
      {R"([1,"s",2])", "error: invalid length 3, expected struct Written with 5 elements"},
      {R"("w")", "error: invalid type: string \"w\", expected struct Written"},
  };
  expect_cases<Written>(written);
  EXPECT_FALSE(wire::read_json<Written>(R"({"v":1,"session":"s","n":3,"free":true} x)"));

  auto control = [](std::string_view line) -> std::string {
    wire::Document doc;
    auto r = read_stone_control(line, doc);
    if (!r) return "error: " + r.error();
    auto op = r->request.map_begin();
    return std::to_string(r->v) + " " + std::string(op.name());
  };
  EXPECT_EQ(control(R"({"op":"list","v":100}  )"), "100 op");
  EXPECT_EQ(control(R"({"op":"list"})"), "error: missing field `v`");
  EXPECT_EQ(control(R"({"v":100,"op":"list","v":100})"), "error: duplicate field `v`");
  EXPECT_EQ(control(R"({"v":-1})"), "error: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(control(R"({"v":4294967296})"), "error: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(control(R"({"v":"100"})"), "error: invalid type: string \"100\", expected u32");
  EXPECT_EQ(control(R"([100])"), "error: invalid type: sequence, expected struct StoneControlRequest");
  EXPECT_NE(control(R"({"v":100} {"v":100})").rfind("error: ", 0), std::string::npos);
  EXPECT_NE(control("").rfind("error: ", 0), std::string::npos);
}

}  // namespace
}  // namespace brisel::protocol
