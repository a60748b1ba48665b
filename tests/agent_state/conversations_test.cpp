#include "agent_state/conversations.hpp"

#include <gtest/gtest.h>

#include "agent_state/claude/folders.hpp"
#include "agent_state/fake_agents.hpp"
#include "agent_state/fixture_files.hpp"
#include "testkit/testkit.hpp"

namespace brisel::agent_state {
namespace {

using testing::FakeAgent;
using testing::write_file;
namespace fs = std::filesystem;

TEST(ConversationHolder, TheFiveRefusals) {
  EXPECT_EQ(grab_refusal_text(GrabRefusal::AlreadyOpen),
            "that session is already open on this runner \u2014 switch to it instead of taking it over (taking over "
            "would kill our own agent only to start it again)");
  EXPECT_EQ(grab_refusal_text(GrabRefusal::NothingRunning),
            "nothing is running that session \u2014 resume it instead of taking it over");
  EXPECT_EQ(grab_refusal_text(GrabRefusal::Working, 42),
            "that session is working right now (pid 42) \u2014 stopping it would discard what it has not written yet; "
            "take it over once it goes idle");
  EXPECT_EQ(grab_refusal_text(GrabRefusal::CannotConfirm, 42),
            "pid 42 cannot be confirmed as the process holding that session \u2014 close it there, then resume it");
  EXPECT_EQ(grab_refusal_text(GrabRefusal::CouldNotStop, 42),
            "could not stop pid 42 \u2014 it is still running, so resuming here would put two agents on one "
            "conversation");

  testkit::TempDir dir;
  const fs::path c = dir.path() / "claude";
  const fs::path none = dir.path() / "codex";
  auto decide = [&](const std::string& id) { return grab_decision(conversation_holder(AgentKind::Claude, id, c, none)); };
  EXPECT_EQ(std::get<GrabRefusal>(decide("nobody")), GrabRefusal::NothingRunning);

  FakeAgent idle("claude", dir.path() / "w1", {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "idle"}});
  FakeAgent busy("claude", dir.path() / "w2",
                 {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "busy"}, {"FAKE_STATUS", "BUSY"}});
  FakeAgent trailing("claude", dir.path() / "w3",
                     {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "trail"}, {"FAKE_STATUS", "busy "}});
  FakeAgent unstamped("claude", dir.path() / "w4",
                      {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "nostamp"}, {"FAKE_PROC_START", ""}});
  EXPECT_EQ(std::get<std::uint32_t>(decide("idle")), static_cast<std::uint32_t>(idle.pid()));
  auto h = conversation_holder(AgentKind::Claude, "busy", c, none);
  EXPECT_EQ(std::get<holder::Claude>(h), (holder::Claude{static_cast<std::uint32_t>(busy.pid()), true, true}));
  EXPECT_EQ(std::get<GrabRefusal>(grab_decision(h)), GrabRefusal::Working);
  EXPECT_EQ(std::get<std::uint32_t>(decide("trail")), static_cast<std::uint32_t>(trailing.pid()));
  EXPECT_EQ(std::get<GrabRefusal>(decide("nostamp")), GrabRefusal::CannotConfirm);
}

TEST(RestorableNames, JobNamesThenTitles) {
  testkit::TempDir dir;
  const fs::path c = dir.path();
  write_file(c / "jobs/j1/state.json", R"({"name":"Job name","nameSource":"user"})");
  write_file(c / "jobs/j2/state.json", R"({"name":"Auto","nameSource":"auto"})");
  write_file(c / "projects/-w/j2.jsonl", R"({"type":"custom-title","customTitle":"Custom"})" "\n");
  write_file(c / "projects/-w/j3.jsonl",
             R"({"type":"custom-title","customTitle":"   "})" "\n" R"({"type":"ai-title","aiTitle":"AI"})" "\n");
  write_file(c / "projects/-w/j4.jsonl", R"({"type":"ai-title","aiTitle":"!!! \ud83d\ude00"})" "\n");
  write_file(c / "projects/-w/j5.jsonl", R"({"type":"ai-title","aiTitle":"\u00c4rger"})" "\n");
  auto names = restorable_names({{"j1", c}, {"j2", c / ""}, {"j3", c}, {"j4", c}, {"j5", c}, {"j6", c}});
  std::vector<std::pair<std::string, std::optional<std::string>>> want{
      {"j1", "Job name"}, {"j2", "Custom"}, {"j3", std::nullopt}, {"j4", std::nullopt},
      {"j5", "\xC3\x84rger"}, {"j6", std::nullopt}};
  EXPECT_EQ(names, want);
}

}  // namespace
}  // namespace brisel::agent_state
