// The hub in front of the real runner "local" over in-memory links, with
// real bash: two page legs of one window share the runner.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "e2e_runner/real_runner.hpp"
#include "hub_fixture.hpp"

using namespace brisel;
using namespace brisel::hub;
using namespace brisel::hub::testing;
using brisel::runner::requests::testing::RealRunner;

namespace {

// Output of the session as the page sees it, until `needle` shows.
bool output_until(HubThread::Page& p, const runner::link::Uuid& sid, std::string_view needle) {
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    auto f = p.q.down->recv_blocking(std::chrono::milliseconds(200));
    if (!f) {
      if (p.q.down->closed()) return false;
      continue;
    }
    if (f->size() >= 25 && (*f)[0] == 0 && std::memcmp(f->data() + 1, sid.data(), 16) == 0) {
      seen.append(*f, 25);
      if (seen.find(needle) != std::string::npos) return true;
    } else {
      p.kept.push_back(std::move(*f));
    }
  }
  return false;
}

}  // namespace

TEST(HubMainRoad, TwoPageLegsShareTheRunnerUnderTheirOwnIdsAndSeeEachOthersChanges) {
  testkit::TempHome home;
  testkit::TempDir folder;
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RealRunner runner(pool);
  HubThread hub;
  {
    std::ifstream in(home.home() / ".brisel" / "attention");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "0");
  }
  auto [runner_end, hub_end] = runner::link::memory_link_pair();
  std::shared_ptr<runner::link::FrameLink> served(std::move(runner_end));
  asio::co_spawn(runner.io, runner::link::run_connection(served, runner.services, runner::link::ConnectionOptions{}),
                 asio::detached);
  hub.link(std::shared_ptr<runner::link::FrameLink>(std::move(hub_end)));

  auto a = hub.open();
  auto b = hub.open();
  // Both legs ask under the id 1; each gets its own answer.
  std::string cwd = folder.path().string();
  a.send(req("spawn", 1, ",\"session_type\":\"bash\",\"cwd\":\"" + cwd + "\""));
  b.send(req("list", 1));
  auto spawned = a.reply(1, "spawned");
  ASSERT_TRUE(spawned);
  auto sid_text = member_of(spawned->json, "session_id").value_or("");
  auto sid = runner::link::parse_uuid(sid_text);
  ASSERT_TRUE(sid);
  ASSERT_TRUE(b.reply(1, "sessions"));

  a.send(req("attach", 2, ",\"session_id\":\"" + sid_text + "\",\"label\":\"t\",\"kind\":\"cli\",\"access\":\"rw\""));
  auto attached = a.reply(2, "attached");
  ASSERT_TRUE(attached) << "no attached reply";
  // Keystrokes up, the echo back, unchanged on the way.
  a.send(runner::link::binary_frame(runner::link::Opcode::Stdin, *sid, 0, "echo he''llo\r"));
  EXPECT_TRUE(output_until(a, *sid, "hello"));

  // A kill from one leg: its own ok, and the other leg gets the lists again with id 0.
  a.send(req("kill", 3, ",\"session_id\":\"" + sid_text + "\""));
  auto ok = a.reply(3);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "ok") << ok->json;
  auto lacks = [&](const std::string& json) { return json.find(sid_text) == std::string::npos; };
  auto refreshed = b.find(3, "sessions", 0, lacks);
  ASSERT_TRUE(refreshed);
  ASSERT_TRUE(b.find(3, "restorable", 0));

  a.leave();
  b.leave();
  EXPECT_TRUE(a.closes_within());
  EXPECT_TRUE(b.closes_within());
  EXPECT_EQ(hub.hub.fanout->legs_of("local"), 0u);
  runner.shut_down();
}
