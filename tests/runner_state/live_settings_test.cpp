#include <gtest/gtest.h>

#include "runner/state/live_settings.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;

namespace {

std::vector<SessionType> catalogue() {
  std::vector<SessionType> out;
  for (const char* id : {"claude", "codex", "shell"}) {
    SessionType t;
    t.id = id;
    t.program = std::string("/bin/") + id;
    t.label = std::string("L-") + id;
    if (std::string(id) == "claude") t.resume_args = std::vector<std::string>{"--resume", "{prior_session_id}"};
    out.push_back(t);
  }
  return out;
}

EffectiveRoots echo_check(const std::vector<RootItem>& roots, const std::optional<std::string>& dflt,
                          const std::vector<std::string>&) {
  EffectiveRoots out;
  for (const auto& r : roots) out.roots.push_back(r.path + "#" + std::to_string(r.flag));
  out.default_cwd = dflt;
  return out;
}

EffectiveSettings merge(const std::string& json) {
  auto file = runner_settings::load_text(json);
  EXPECT_TRUE(file.readable) << json;
  return runner_settings::session_type_list(catalogue(), {RootItem{"/home/u", 1}}, std::string("/home/u/work"),
                                            file.record, {}, echo_check);
}

}  // namespace

TEST(SessionTypeList, OverlaysAndCustomTypes) {
  auto none = merge("{}");
  ASSERT_EQ(none.session_types.size(), 3u);
  EXPECT_EQ(none.roots.roots, std::vector<std::string>{"/home/u#1"});
  EXPECT_EQ(none.roots.default_cwd, "/home/u/work");

  auto off = merge(R"({"session_types": [{"id": "codex", "enabled": false}]})");
  EXPECT_FALSE(off.session_types[1].enabled);
  EXPECT_EQ(off.session_types[1].label, "L-codex");

  auto noresume = merge(R"({"session_types": [{"id": "claude", "resume_args": []}]})");
  EXPECT_FALSE(noresume.session_types[0].resume_args);

  auto custom = merge(R"({"session_types": [{"id": "new", "program": "/x", "resume_args": ["r"]},
      {"id": "new", "enabled": false}, {"id": "ghost", "label": "no program"}]})");
  ASSERT_EQ(custom.session_types.size(), 4u);
  EXPECT_EQ(custom.session_types[3].id, "new");
  EXPECT_FALSE(custom.session_types[3].enabled);
  EXPECT_FALSE(custom.session_types[3].resume_args);

  testkit::LogCapture logs;
  auto tail = merge(R"({"session_types": [{"id": "tail", "program": "/x"}]})");
  EXPECT_EQ(tail.session_types.size(), 3u);
  EXPECT_EQ(logs.count("runner settings: this id is a built-in file type; the entry is skipped"), 1u);
}

TEST(SessionTypeList, RootsAndDefaultFolder) {
  auto empty = merge(R"({"browse_roots": [], "default_cwd": "/d"})");
  EXPECT_TRUE(empty.roots.roots.empty());
  EXPECT_EQ(empty.roots.default_cwd, "/d");
  auto file_roots = merge(R"({"browse_roots": ["/a"]})");
  EXPECT_EQ(file_roots.roots.roots, std::vector<std::string>{"/a#0"});
  EXPECT_EQ(file_roots.roots.default_cwd, "/home/u/work");
  EXPECT_EQ(merge(R"({"default_cwd": "/elsewhere"})").roots.default_cwd, "/home/u/work");
  EXPECT_FALSE(merge(R"({"default_cwd": ""})").roots.default_cwd);
}

TEST(LiveSettings, NamesConsentsAndWatchers) {
  RunnerSettingsView view({}, 0, true, transport_name_check, std::string("machine"));
  EXPECT_EQ(view.runner_name(), "machine");
  testkit::LogCapture logs;
  view.with_base_name(std::string(70, 'x'));
  EXPECT_EQ(logs.count("runner.toml: name is not used: "), 1u);
  EXPECT_EQ(view.runner_name(), "machine");

  SettingsSidecar s;
  s.version = 3;
  s.name = "  ";
  view.apply(s);
  EXPECT_FALSE(view.custom_name_in_use());
  EXPECT_EQ(view.runner_name(), "machine");
  auto seen = view.name_cell().version();
  view.apply(s);  // same effective name: no watcher woken
  EXPECT_EQ(view.name_cell().version(), seen);
  s.name = " box ";
  view.apply(s);
  EXPECT_EQ(view.runner_name(), "box");
  EXPECT_TRUE(view.custom_name_in_use());
  EXPECT_EQ(view.version(), 3u);

  std::vector<std::string> lines{"a", "b"};
  auto fp = runner_settings::fingerprint_lines(lines);
  EXPECT_EQ(fp.size(), 16u);
  EXPECT_EQ(runner_settings::fingerprint_lines({}), "e3b0c44298fc1c14");  // SHA-256 of the empty text
  s.agents.by_agent["claude"] = protocol::AgentConsent{true, 1, fp, "1", "me"};
  view.apply(s);
  EXPECT_FALSE(view.contains("claude"));  // no consent lines yet
  view.set_consent_lines({{"claude", lines}});
  EXPECT_TRUE(view.contains("claude"));
  EXPECT_EQ(view.consent_scope("claude"), fp);
  EXPECT_FALSE(view.consent_scope("codex"));
  view.set_consent_lines({{"claude", {"a", "changed"}}});
  EXPECT_FALSE(view.contains("claude"));  // the lines moved on: the consent no longer counts
  EXPECT_EQ(runner_settings::effective_name(std::nullopt, std::nullopt, transport_name_check, std::nullopt), "runner");
}
