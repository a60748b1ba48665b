#include <gtest/gtest.h>

#include <fstream>

#include "config_common/paths.hpp"
#include "runner/state/json_layout.hpp"
#include "runner/state/settings_file.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using protocol::AgentConsent;
using protocol::BusRule;
using protocol::BusRuleOrigin;
using protocol::Level;
using protocol::RuleAction;
using protocol::RuleScope;
using OriginAnswered = protocol::bus_rule_origin::Answered;
using OriginUser = protocol::bus_rule_origin::User;
using runner_settings::load_text;
using runner_settings::serialize;

TEST(SettingsFile, ReadingRules) {
  struct Case {
    std::string text;
    bool readable;
    std::uint64_t version = 0;
  };
  std::vector<Case> cases = {
      {"{}", true},
      {"[]", true},
      {"[7]", true, 7},
      {" {\"version\": 3, \"version\": 4} ", true, 4},  // a repeated key keeps its last value
      {"{\"version\": 2, \"unknown\": {\"x\": 1}}", true, 2},
      {"null", false},
      {"5", false},
      {"", false},
      {"{\"version\": -1}", false},
      {"{\"version\": 1.5}", false},
      {"{\"browse_roots\": [\"/a\", 3]}", false},
      {"{\"bus\": {\"mail\": null}}", false},
      {"{\"bus\": {\"rules\": {\"x\": 1}}}", false},
      {"{\"bus\": {\"gates\": {\"internal\": \"allow\", \"internal_stone\": \"ask\", \"outbound\": \"allow\", "
       "\"inbound\": \"allow\"}}}",
       false},  // inbound_stone is required inside gates
      {"{\"plugins\": {\"x\": {}}}", false},
      {"{\"session_types\": [{\"label\": \"no id\"}]}", false},
      {"{\"agents\": {\"claude\": {\"at_ms\": 1.5}}}", false},
      {"{\"version\": 1} x", false},
  };
  for (auto& c : cases) {
    auto got = load_text(c.text);
    EXPECT_EQ(got.readable, c.readable) << c.text;
    EXPECT_EQ(got.record.version, c.version) << c.text;
    if (!got.readable) {
      EXPECT_EQ(got.record, SettingsSidecar{}) << c.text;
    }
  }
}

TEST(SettingsFile, AbsentNullAndEmptyAreDifferent) {
  auto a = load_text(R"({"browse_roots": [], "default_cwd": ""})").record;
  ASSERT_TRUE(a.browse_roots);
  EXPECT_TRUE(a.browse_roots->empty());
  EXPECT_EQ(a.default_cwd, "");
  auto b = load_text(R"({"browse_roots": null, "default_cwd": null})").record;
  EXPECT_FALSE(b.browse_roots);
  EXPECT_FALSE(b.default_cwd);
  auto c = load_text(R"({"bus": {"gates": {"internal": "allow", "internal_stone": "ask", "outbound": "allow",
      "inbound": "allow", "inbound_stone": "deny"}}, "agents": {"claude": {"at_ms": -5}}})");
  ASSERT_TRUE(c.readable);
  EXPECT_EQ(c.record.bus.gates.stone_outbound, RuleAction::deny);
  EXPECT_TRUE(c.record.bus.mail);
  EXPECT_EQ(c.record.agents.by_agent.at("claude").at_ms, -5);
}

TEST(SettingsFile, RepairsGatesAndRulesWithWarnings) {
  testkit::LogCapture logs;
  auto got = load_text(R"({"bus": {
    "gates": {"internal": "block", "internal_stone": 3, "outbound": "allow", "inbound": "allow", "inbound_stone": null},
    "rules": [
      {"id": "r-1", "from": "a", "to": "b", "action": "later", "origin": {"kind": "user"}, "created_ms": 1},
      {"id": "r-2", "from": "a", "to": "b", "action": "allow", "origin": {"kind": "robot"}, "created_ms": 2},
      {"id": "r-3", "to": "b", "action": "allow", "origin": {"kind": "user"}, "created_ms": 3},
      7,
      {"id": "r-4", "from": "a", "to": "b", "action": "ask", "scope": "far", "origin": {"kind": "answered", "ask_id": "q"}, "created_ms": 4}
    ]}})");
  ASSERT_TRUE(got.readable);
  auto& bus = got.record.bus;
  EXPECT_EQ(bus.gates.internal, RuleAction::deny);
  EXPECT_EQ(bus.gates.internal_stone, RuleAction::deny);
  EXPECT_EQ(bus.gates.inbound_stone, RuleAction::deny);
  ASSERT_EQ(bus.rules.size(), 3u);
  EXPECT_EQ(bus.rules[0].id, "r-1");
  EXPECT_EQ(bus.rules[0].action, RuleAction::deny);
  EXPECT_EQ(bus.rules[1].origin, BusRuleOrigin(OriginUser{}));
  EXPECT_EQ(bus.rules[2].scope, RuleScope::no);
  EXPECT_EQ(bus.rules[2].origin, BusRuleOrigin(OriginAnswered{"q", std::nullopt}));
  EXPECT_EQ(logs.count("bus: a gate's action this build does not know, taken as deny"), 3u);
  EXPECT_EQ(logs.count("gate=\"internal\""), 1u);
  EXPECT_EQ(logs.count("bus: a rule with a value this build does not know, read towards deny"), 3u);
  EXPECT_EQ(logs.count("bus: a rule that does not read, dropped"), 2u);
  EXPECT_EQ(logs.count("rule=\"r-3\""), 1u);
  EXPECT_EQ(logs.count("rule=\"\""), 1u);
}

TEST(SettingsFile, PluginRename) {
  auto a = load_text(R"({"plugins": {"bt-connector": {"enabled": false}}})").record;
  EXPECT_EQ(a.plugins.enabled, (std::map<std::string, bool>{{"connector", false}}));
  EXPECT_NE(serialize(a).find("\"connector\""), std::string::npos);
  EXPECT_EQ(serialize(a).find("bt-connector"), std::string::npos);
  auto b = load_text(R"({"plugins": {"bt-connector": {"enabled": false}, "connector": {"enabled": true, "x": 1}}})");
  EXPECT_EQ(b.record.plugins.enabled, (std::map<std::string, bool>{{"connector", true}}));
}

TEST(SettingsFile, WritesTheFixedLayoutAndReadsItBack) {
  EXPECT_EQ(serialize(SettingsSidecar{}),
            "{\n"
            "  \"version\": 0,\n"
            "  \"browse_roots\": null,\n"
            "  \"default_cwd\": null,\n"
            "  \"session_types\": [],\n"
            "  \"bus\": {\n"
            "    \"gates\": {\n"
            "      \"internal\": \"allow\",\n"
            "      \"internal_stone\": \"ask\",\n"
            "      \"outbound\": \"allow\",\n"
            "      \"inbound\": \"allow\",\n"
            "      \"inbound_stone\": \"deny\",\n"
            "      \"stone_internal\": \"ask\",\n"
            "      \"stone_outbound\": \"deny\",\n"
            "      \"inbound_from_stone\": \"ask\"\n"
            "    },\n"
            "    \"rules\": [],\n"
            "    \"mail\": true\n"
            "  }\n"
            "}");

  SettingsSidecar s;
  s.version = 9;
  s.browse_roots = std::vector<std::string>{"/home/u", "/srv/a \"quoted\""};
  s.default_cwd = "";
  SessionTypeOverlay o;
  o.id = "codex";
  o.enabled = false;
  o.resume_args = std::vector<std::string>{};
  s.session_types.push_back(o);
  BusRule r;
  r.id = "r";
  r.from = "a";
  r.to = "b";
  r.action = RuleAction::ask;
  r.origin = OriginAnswered{"ask-1", "claude"};
  r.created_ms = 5;
  r.max_level = Level::hi;
  s.bus.rules.push_back(r);
  s.bus.mail = false;
  s.plugins.enabled = {{"zeta", true}, {"alpha", false}};
  s.agents.by_agent["codex"] = AgentConsent{true, -1, "0123456789abcdef", "2", "page"};
  s.name = "box";
  s.restart.claude_code = true;
  auto text = serialize(s);
  EXPECT_NE(text.find("  \"session_types\": [\n    {\n      \"id\": \"codex\",\n      \"resume_args\": [],\n"
                      "      \"enabled\": false\n    }\n  ],"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"origin\": {\n          \"kind\": \"answered\",\n          \"ask_id\": \"ask-1\",\n"
                      "          \"proposed_by\": \"claude\"\n        },"),
            std::string::npos)
      << text;
  EXPECT_LT(text.find("\"alpha\""), text.find("\"zeta\""));
  EXPECT_NE(text.find("\"restart\": {\n    \"claude_code\": true\n  }\n}"), std::string::npos) << text;
  auto back = load_text(text);
  ASSERT_TRUE(back.readable);
  EXPECT_EQ(back.record, s);
  EXPECT_EQ(serialize(back.record), text);  // byte for byte

  s.restart.claude_code = false;
  EXPECT_EQ(serialize(s).find("restart"), std::string::npos);
}

// A file with every member and both kinds of rule origin: it reads, and the
// record writes back the same bytes.
TEST(SettingsFile, AFullFileWritesBackByteForByte) {
  const std::string full = R"({
  "version": 9,
  "browse_roots": [
    "/home/u",
    "/srv/a \"quoted\""
  ],
  "default_cwd": "",
  "session_types": [
    {
      "id": "codex",
      "resume_args": [],
      "enabled": false
    },
    {
      "id": "mine",
      "label": "Mine",
      "program": "/bin/mine",
      "args": [
        "-x"
      ],
      "resume_args": [
        "--resume"
      ],
      "enabled": true
    }
  ],
  "bus": {
    "gates": {
      "internal": "deny",
      "internal_stone": "allow",
      "outbound": "ask",
      "inbound": "deny",
      "inbound_stone": "ask",
      "stone_internal": "allow",
      "stone_outbound": "ask",
      "inbound_from_stone": "deny"
    },
    "rules": [
      {
        "id": "r",
        "from": "a",
        "to": "b",
        "action": "ask",
        "scope": "no",
        "origin": {
          "kind": "answered",
          "ask_id": "ask-1",
          "proposed_by": "claude"
        },
        "created_ms": 5,
        "max_level": "hi"
      },
      {
        "id": "u",
        "from": "c",
        "to": "d",
        "action": "allow",
        "scope": "lurn",
        "origin": {
          "kind": "user"
        },
        "created_ms": 18446744073709551615
      }
    ],
    "mail": false
  },
  "plugins": {
    "alpha": {
      "enabled": false
    },
    "zeta": {
      "enabled": true
    }
  },
  "agents": {
    "claude": {
      "on": false,
      "at_ms": 0,
      "scope": "",
      "text_version": "",
      "by": ""
    },
    "codex": {
      "on": true,
      "at_ms": -1,
      "scope": "0123456789abcdef",
      "text_version": "2",
      "by": "page"
    }
  },
  "name": "box",
  "restart": {
    "claude_code": true
  }
})";
  auto got = load_text(full);
  ASSERT_TRUE(got.readable);
  const auto& bus = got.record.bus;
  EXPECT_EQ(bus.gates.inbound_stone, RuleAction::ask);
  EXPECT_EQ(bus.gates.inbound_from_stone, RuleAction::deny);
  ASSERT_EQ(bus.rules.size(), 2u);
  EXPECT_EQ(bus.rules[0].origin, BusRuleOrigin(OriginAnswered{"ask-1", "claude"}));
  EXPECT_EQ(bus.rules[0].max_level, Level::hi);
  EXPECT_EQ(bus.rules[1].scope, RuleScope::lurn);
  EXPECT_EQ(bus.rules[1].created_ms, UINT64_MAX);
  EXPECT_FALSE(bus.rules[1].max_level);
  EXPECT_EQ(got.record.agents.by_agent.at("codex"), (AgentConsent{true, -1, "0123456789abcdef", "2", "page"}));
  EXPECT_EQ(serialize(got.record), full);
}

// A consent may leave out any member: each takes its absent value.
TEST(SettingsFile, ConsentMembersAreAllOptional) {
  auto got = load_text(R"({"agents": {"a": {}, "b": [], "c": [true], "d": {"by": "me", "on": true}}})");
  ASSERT_TRUE(got.readable);
  const auto& by = got.record.agents.by_agent;
  EXPECT_EQ(by.at("a"), AgentConsent{});
  EXPECT_EQ(by.at("b"), AgentConsent{});
  EXPECT_EQ(by.at("c"), (AgentConsent{true, 0, "", "", ""}));
  EXPECT_EQ(by.at("d"), (AgentConsent{true, 0, "", "", "me"}));
  EXPECT_FALSE(load_text(R"({"agents": {"a": {"on": null}}})").readable);
  EXPECT_FALSE(load_text(R"({"agents": {"a": [true, 1, "s", "v", "me", "x"]}})").readable);
}

TEST(JsonLayout, IndentKeepsStringsIntact) {
  EXPECT_EQ(indent_json(R"({"a":"x,{[]}:\"y","b":[],"c":{}})"),
            "{\n  \"a\": \"x,{[]}:\\\"y\",\n  \"b\": [],\n  \"c\": {}\n}");
  EXPECT_EQ(indent_json("[1,[2]]"), "[\n  1,\n  [\n    2\n  ]\n]");
}

TEST(SettingsFile, LoadAndSaveInTheHomeFolder) {
  testkit::TempHome home;
  auto dir = config_common::paths::config_dir();
  ASSERT_TRUE(dir);
  auto path = *dir / "runner-settings.json";
  auto none = runner_settings::load();
  EXPECT_TRUE(none.readable);
  EXPECT_EQ(none.record, SettingsSidecar{});

  std::filesystem::create_directory(path);  // exists, cannot be read
  EXPECT_FALSE(runner_settings::load().readable);
  std::filesystem::remove(path);
  std::ofstream(path) << "{\"version\": 4";
  EXPECT_FALSE(runner_settings::load().readable);

  std::filesystem::remove_all(*dir);  // a save recreates the folder
  SettingsSidecar s;
  s.version = 5;
  s.name = "box";
  ASSERT_TRUE(runner_settings::save(s).ok());
  auto back = runner_settings::load();
  EXPECT_TRUE(back.readable);
  EXPECT_EQ(back.record, s);
}
