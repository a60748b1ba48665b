#include <gtest/gtest.h>

#include "real_runner.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::RealRunner;
using brisel::runner::requests::testing::unbase64;
using brisel::testkit::wait_until;

namespace {

std::string spawn_json(std::uint64_t id, const std::filesystem::path& cwd) {
  return req_json("spawn", id, ",\"session_type\":\"bash\",\"cwd\":\"" + cwd.string() + "\"");
}
std::string attach_json(std::uint64_t id, const std::string& sid) {
  return req_json("attach", id, ",\"session_id\":\"" + sid + "\",\"label\":\"t\",\"kind\":\"cli\",\"access\":\"rw\"");
}

// Spawns bash in `cwd` and answers its id.
std::string spawn(RealRunner& r, HubDriver& hub, std::uint64_t id, const std::filesystem::path& cwd) {
  r(hub.request(spawn_json(id, cwd)));
  auto spawned = r(hub.reply(id));
  EXPECT_TRUE(spawned && spawned->name == "spawned") << (spawned ? spawned->json : "no reply");
  if (!spawned || spawned->name != "spawned") return {};
  return member_of(spawned->json, "session_id").value_or("");
}

// The first reply with that id and name whose text passes `pred`; pushes
// (id 0) may come at any time, so earlier ones are passed over.
std::optional<FrameView> reply_where(RealRunner& r, HubDriver& hub, std::uint64_t id, std::string_view name,
                                     const std::function<bool(const std::string&)>& pred = {}) {
  for (int k = 0; k < 50; ++k) {
    auto f = r(hub.reply(id));
    if (!f) return std::nullopt;
    if (f->name == name && (!pred || pred(f->json))) return f;
  }
  return std::nullopt;
}
auto lacks(const std::string& text) {
  return [text](const std::string& json) { return json.find(text) == std::string::npos; };
}

}  // namespace

// The main road in one scenario, with real bash behind the link: spawn,
// attach with the screen, typing and its echo, a resize, the list with its
// events, kill with the list pushed to the other connection, leaving and
// coming back to the current screen, and after a restart of the runner over
// the same home the session offered and restored.
TEST(MainRoad, SpawnAttachTypeResizeListKillLeaveRestartRestore) {
  testkit::TempHome home;
  testkit::TempDir folder;
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  std::string sid_text;
  {
    RealRunner runner(pool);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto hub = runner.connect(ended);
    sid_text = spawn(runner, *hub, 1, folder.path());
    ASSERT_FALSE(sid_text.empty());
    Uuid sid = *parse_uuid(sid_text);

    runner(hub->request(attach_json(2, sid_text)));
    auto attached = runner(hub->reply(2));
    ASSERT_TRUE(attached);
    ASSERT_EQ(attached->name, "attached") << attached->json;

    runner(hub->input(sid, "echo he''llo\r"));
    ASSERT_TRUE(runner(hub->output_until(sid, "hello")));

    // The view takes the size, then resizes the session.
    runner(hub->request(req_json("claim_size", 20, ",\"session_id\":\"" + sid_text + "\"")));
    ASSERT_TRUE(reply_where(runner, *hub, 20, "ok"));
    runner(hub->resize("{\"session_id\":\"" + sid_text + "\",\"cols\":100,\"rows\":30}"));
    auto applied = runner(hub->event("resize_applied"));
    ASSERT_TRUE(applied);
    EXPECT_NE(applied->json.find("\"cols\":100"), std::string::npos) << applied->json;
    runner(hub->input(sid, "stty size\r"));
    ASSERT_TRUE(runner(hub->output_until(sid, "30 100")));

    // The list, then per session its mute and unread events.
    runner(hub->request(req_json("list", 3)));
    auto list = reply_where(runner, *hub, 3, "sessions");
    ASSERT_TRUE(list);
    EXPECT_NE(list->json.find(sid_text), std::string::npos);
    EXPECT_NE(list->json.find("\"session_type\":\"bash\""), std::string::npos);
    auto mute = runner(hub->event("mute"));
    ASSERT_TRUE(mute);
    EXPECT_NE(mute->json.find("\"muted\":false"), std::string::npos);
    ASSERT_TRUE(runner(hub->event("unread")));

    // Kill a second session: ok, then this connection's own list; the other
    // connection is pushed the list and the restorable list.
    auto ended2 = std::make_shared<std::atomic<bool>>(false);
    auto other = runner.connect(ended2);
    auto doomed = spawn(runner, *hub, 4, folder.path());
    ASSERT_FALSE(doomed.empty());
    runner(hub->request(req_json("kill", 5, ",\"session_id\":\"" + doomed + "\"")));
    auto ok = runner(hub->reply(5));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->name, "ok");
    auto own = reply_where(runner, *hub, 0, "sessions", lacks(doomed));
    ASSERT_TRUE(own);
    EXPECT_NE(own->json.find(sid_text), std::string::npos);
    ASSERT_TRUE(reply_where(runner, *other, 0, "sessions", lacks(doomed)));
    ASSERT_TRUE(reply_where(runner, *other, 0, "restorable"));
    ASSERT_TRUE(wait_until([&] { return runner.live->find(doomed) == nullptr; }));

    // The recent conversations are answered after a kill as well.
    runner(hub->request(req_json("list_recent", 6)));
    auto later = runner(hub->reply(6));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->name, "recent");

    // A closed link detaches its views; the session lives on and a new link
    // comes back to its current screen.
    hub->close();
    ASSERT_TRUE(wait_until([&] { return ended->load(); }));
    auto live = runner.live->find(sid_text);
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->exited());
    auto ended3 = std::make_shared<std::atomic<bool>>(false);
    auto back = runner.connect(ended3);
    runner(back->request(attach_json(1, sid_text)));
    auto again = runner(back->reply(1));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->name, "attached");
    auto screen = unbase64(member_of(again->json, "snapshot_b64").value_or(""));
    EXPECT_NE(screen.find("30 100"), std::string::npos);
    runner(back->input(sid, "echo ag''ain\r"));
    EXPECT_TRUE(runner(back->output_until(sid, "again")));

    other->drop();
    back->drop();
    ASSERT_TRUE(wait_until([&] { return ended2->load() && ended3->load(); }));
    runner.shut_down();
  }

  // The runner comes back over the same home: the session is offered and
  // restored under a new id.
  RealRunner runner(pool);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto hub = runner.connect(ended);
  runner(hub->request(req_json("list_restorable", 1)));
  auto offered = runner(hub->reply(1));
  ASSERT_TRUE(offered);
  ASSERT_EQ(offered->name, "restorable");
  EXPECT_NE(offered->json.find(sid_text), std::string::npos) << offered->json;

  runner(hub->request(req_json("restore_sessions", 2, ",\"session_ids\":[\"" + sid_text + "\"]")));
  auto restored = runner(hub->reply(2));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->name, "ok") << restored->json;
  EXPECT_TRUE(reply_where(runner, *hub, 0, "restorable", lacks(sid_text)));
  auto sessions = runner.live->list();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_NE(sessions[0]->id(), sid_text);
  EXPECT_EQ(sessions[0]->handle().folder, std::filesystem::canonical(folder.path()).string());

  std::string back_id = sessions[0]->id();
  runner(hub->request(attach_json(3, back_id)));
  ASSERT_TRUE(runner(hub->reply(3)));
  runner(hub->input(*parse_uuid(back_id), "echo ba''ck\r"));
  EXPECT_TRUE(runner(hub->output_until(*parse_uuid(back_id), "back")));
  hub->drop();
  ASSERT_TRUE(wait_until([&] { return ended->load(); }));
  runner.shut_down();
}
