#include <gtest/gtest.h>

#include "real_runner.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::RealRunner;
using brisel::testkit::wait_until;


// The session list of a runner with a fake Claude Code session: the agent
// fields come from the agent's own files (its live record, transcript and
// history), the live instance is found inside the session's process tree,
// and the activity and context events follow the reply, with the agent
// monitor running beside it.
TEST(AgentFields, SessionListShowsTheFakeAgentsState) {
  testkit::TempHome home;
  testkit::TempDir folder;
  const auto config = home.home() / ".claude";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(
      pool, [&](RunnerConfig& c) { c.programs.push_back(requests::testing::fake_claude_type(config, {{"FAKE_TITLE", "Parser work"}})); }, /*agent_monitor=*/true);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  runner(hub->request(req_json("spawn", 1, ",\"session_type\":\"claude\",\"cwd\":\"" + folder.path().string() + "\"")));
  auto spawned = runner(hub->reply(1));
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "no reply");
  auto sid = member_of(spawned->json, "session_id").value_or("");
  ASSERT_FALSE(sid.empty());
  // The fake agent writes its live record once it runs.
  ASSERT_TRUE(wait_until([&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(config / "sessions", ec))
      if (e.path().extension() == ".json") return true;
    return false;
  }));

  runner(hub->request(req_json("list", 10)));
  auto list = runner(hub->reply(10));
  ASSERT_TRUE(list && list->name == "sessions");
  const auto& json = list->json;
  EXPECT_NE(json.find("\"session_name\":\"Parser work\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"last_prompt\":\"hello\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"peer_ref\":\""), std::string::npos) << json;
  auto activity = runner(hub->event("activity"));
  ASSERT_TRUE(activity);
  EXPECT_NE(activity->json.find(sid), std::string::npos);
  auto context = runner(hub->event("context"));
  ASSERT_TRUE(context);
  EXPECT_NE(context->json.find("\"used_tokens\":100"), std::string::npos) << context->json;

  runner(hub->request(req_json("kill", 50, ",\"session_id\":\"" + sid + "\"")));
  ASSERT_TRUE(runner(hub->reply(50)));
  hub->drop();
  ASSERT_TRUE(wait_until([&] { return ended->load(); }));
  runner.shut_down();
}
