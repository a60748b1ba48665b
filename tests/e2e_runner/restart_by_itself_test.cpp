#include <gtest/gtest.h>
#include <signal.h>

#include "agent_state/claude/instances.hpp"
#include "real_runner.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::RealRunner;
using brisel::testkit::wait_until;

namespace {

namespace fs = std::filesystem;

// The live records of the fake agent's processes now.
std::vector<agent_state::claude_state::ClaudeInstance> records(const fs::path& config) {
  return agent_state::claude_state::list_instances(config / "sessions");
}

monitor::RestartGate gate_saying(monitor::Judgement j) {
  return [j]() -> boost::asio::awaitable<monitor::Judgement> { co_return j; };
}

}  // namespace

// A restart by itself of a fake Claude Code session: a gate that says no
// leaves the program running untouched; one that says yes ends it and
// takes the same conversation up again under the same session id, and the
// session list shows what the runner restarted it for.
TEST(RestartByItself, TakesTheSameConversationUpAgainUnderTheSameId) {
  testkit::TempHome home;
  testkit::TempDir folder;
  const auto config = home.home() / ".claude";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(pool, [&](RunnerConfig& c) { c.programs.push_back(requests::testing::fake_claude_type(config)); });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  runner(hub->request(req_json("spawn", 1, ",\"session_type\":\"claude\",\"cwd\":\"" + folder.path().string() + "\"")));
  auto spawned = runner(hub->reply(1));
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "no reply");
  auto sid = member_of(spawned->json, "session_id").value_or("");
  auto uuid = wire::Uuid::parse(sid);
  ASSERT_TRUE(uuid);
  ASSERT_TRUE(wait_until([&] { return records(config).size() == 1; }));
  const auto first = records(config).front();

  auto blocked = monitor::RestartBlock::of(monitor::RestartBlock::NoRecord);
  blocked.record = monitor::RestartBlock::Record::Missing;
  auto no = runner(runner.road->restart_by_itself(uuid->bytes, gate_saying(blocked)));
  EXPECT_EQ(no.kind, monitor::StartAnswer::Declined);
  EXPECT_EQ(no.text, "the session is in use: NoRecord(Missing)");
  ASSERT_EQ(records(config).size(), 1u);
  EXPECT_EQ(records(config).front().pid, first.pid);

  auto yes = runner(
      runner.road->restart_by_itself(uuid->bytes, gate_saying(monitor::RestartPlan::claude_code("2.1.0", "2.1.5"))));
  ASSERT_EQ(yes.kind, monitor::StartAnswer::Started) << yes.text;
  EXPECT_EQ(yes.new_id, sid);
  // The old process is gone and a new one runs the same conversation (a
  // program ended hard may leave its record behind).
  std::optional<agent_state::claude_state::ClaudeInstance> fresh;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& r : records(config))
      if (r.pid != first.pid) fresh = r;
    return fresh.has_value();
  }));
  EXPECT_EQ(fresh->sessionId, first.sessionId);
  EXPECT_NE(::kill(static_cast<pid_t>(first.pid), 0), 0);

  runner(hub->request(req_json("list", 10)));
  auto list = runner(hub->reply(10));
  ASSERT_TRUE(list && list->name == "sessions");
  EXPECT_NE(list->json.find("\"restarted_by_runner\":{\"at_ms\":"), std::string::npos) << list->json;
  EXPECT_NE(list->json.find("\"why\":\"claude_code\",\"from\":\"2.1.0\""), std::string::npos) << list->json;
  EXPECT_NE(list->json.find("\"agent_uuid\":\"" + first.sessionId + "\""), std::string::npos) << list->json;

  // A session that is not there is declined.
  auto gone = runner(runner.road->restart_by_itself(link::Uuid{}, gate_saying(monitor::RestartPlan::plugins())));
  EXPECT_EQ(gone.kind, monitor::StartAnswer::Declined);

  runner(hub->request(req_json("kill", 50, ",\"session_id\":\"" + sid + "\"")));
  ASSERT_TRUE(runner(hub->reply(50)));
  hub->drop();
  ASSERT_TRUE(wait_until([&] { return ended->load(); }));
  runner.shut_down();
}

// A restart the user asks for spends a countdown the runner announced: the
// old session's announced restart is taken out before its program is
// touched, so the runner never carries it out on top of the user's restart.
TEST(RestartByItself, ARestartRequestTakesTheAnnouncedRestartOut) {
  testkit::TempHome home;
  testkit::TempDir folder;
  const auto config = home.home() / ".claude";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(pool, [&](RunnerConfig& c) { c.programs.push_back(requests::testing::fake_claude_type(config)); });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  runner(hub->request(req_json("spawn", 1, ",\"session_type\":\"claude\",\"cwd\":\"" + folder.path().string() + "\"")));
  auto spawned = runner(hub->reply(1));
  ASSERT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "no reply");
  auto sid = member_of(spawned->json, "session_id").value_or("");
  ASSERT_TRUE(wait_until([&] { return records(config).size() == 1; }));
  auto old = runner.live->find(sid);
  ASSERT_TRUE(old);
  auto status = old->handle().status_record();
  ASSERT_TRUE(status.announce_restart("claude_code", "2.1.5", std::chrono::seconds(60), std::chrono::seconds(0)));
  runner(hub->request(req_json("list", 2)));
  auto before = runner(hub->reply(2));
  ASSERT_TRUE(before);
  EXPECT_NE(before->json.find("\"restart_planned\":"), std::string::npos) << before->json;

  runner(hub->request(req_json("restart", 3, ",\"session_id\":\"" + sid + "\"")));
  auto restarted = runner(hub->reply(3));
  ASSERT_TRUE(restarted && restarted->name == "spawned") << (restarted ? restarted->json : "no reply");
  EXPECT_FALSE(status.pending());
  auto fresh = runner.live->find(sid);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), old.get());
  EXPECT_FALSE(fresh->handle().status_record().pending());
  runner(hub->request(req_json("list", 4)));
  auto after = runner(hub->reply(4));
  ASSERT_TRUE(after && after->name == "sessions");
  EXPECT_EQ(after->json.find("\"restart_planned\":"), std::string::npos) << after->json;

  runner(hub->request(req_json("kill", 50, ",\"session_id\":\"" + sid + "\"")));
  ASSERT_TRUE(runner(hub->reply(50)));
  hub->drop();
  ASSERT_TRUE(wait_until([&] { return ended->load(); }));
  runner.shut_down();
}
